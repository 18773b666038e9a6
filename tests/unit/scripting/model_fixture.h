#pragma once

#include <memory>
#include <string>

#include "model/port.h"
#include "project/project.h"

// A project built by hand, without BSDL or probe: device U1 (reference "U1") with one port
// of each kind and a three-port bus sharing one control cell, device Dev1 without a
// reference name holding one output.
//   U1: IN (I), OUT (O), OUT3 (O3, control 1), BIO (I/O, control 2), BIO3 (I/O3, control 3),
//       Y0..Y2 (O3, control 9), pins P1..P8 in that order
//   Dev1: Q (O), pin 1
struct ModelProject {
    ModelProject();
    // The port of the device (chain index) with that port name.
    std::shared_ptr<CPort> Port(int device, const std::string& name) const;

    std::shared_ptr<CProject> project;
};
