/*
 * Runs a script file through the program's scripting part and returns the console's text, cleared
 * beforehand so that it holds this run alone.
 */
#include "run_script.h"

#include <QCoreApplication>

#include <memory>

#include "app/main_frame.h"
#include "app/scripting_part.h"
#include "app/tarvis_app.h"
#include "project/script.h"
#include "scripting/gui/console_edit.h"
#include "scripting/gui/script_pane.h"

std::string RunProjectScript(CTarvisApp& app, const std::filesystem::path& file) {
    CScriptingPart* scripting = ScriptingPart();
    scripting->SetScript(std::make_shared<CScript>(file.string()));
    auto* pane = app.GetMainFrame()->findChild<CScriptPane*>();
    pane->Model().Clear();
    scripting->RunScript();
    // Delivers the calls still queued for the console; without this the text could lack output.
    QCoreApplication::sendPostedEvents(&pane->Console(), QEvent::MetaCall);
    return pane->Console().toPlainText().toStdString();
}
