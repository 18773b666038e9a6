#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The mark one save writes into every file of a test (net list, data list, port name files):
// a comment as each file's first line, "; save <16 hex digits>", new at every save. Files
// whose marks differ were not written by one save (a save stopped between two renames).
std::string NewSaveStamp();
std::string SaveStampLine(const std::string& stamp);
// The mark on the file's first line; "" for a file without one (or one that cannot be read).
std::string SaveStampOf(const std::filesystem::path& file);

// Files with their marks; the first two whose marks differ (files without a mark agree with
// every other).
struct StampedFile {
    std::string file;
    std::string stamp;
};
bool FindMixedSave(const std::vector<StampedFile>& files, std::string& first, std::string& other);
