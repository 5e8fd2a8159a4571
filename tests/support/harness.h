// Headless test harness: the engine attached to a headless view, the virtual
// clock, and a program folder of its own with the real panel files in it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "clock.h"
#include "engine.h"
#include "headless_view.h"

namespace fwtest {

class Harness {
public:
    Harness();
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    cvi::HeadlessView& view() { return *view_; }
    cvi::VirtualClock& clock() { return *clock_; }
    // The program's folder for this test (GetProjectDir gives it).
    const std::string& projectDir() const { return dir_; }

    // From here on GetProjectDir gives the running executable's own folder.
    void UseProgramFolder();
    // Copies the real panel files (and the starting Cfg.ini) into the folder.
    void CopyPanels();
    void CopyStartingConfig();
    // Copies the panel files in and loads the main panel of edition `appVer` (1
    // Chinese, 2 English) as start-up does: its handle, or the load's error.
    int LoadMainPanel(int appVer);
    // Writes a file below the program's folder, creating folders as needed.
    void WriteFile(const std::string& relativePath, const std::string& bytes);
    std::string ReadFile(const std::string& relativePath) const;
    void RemoveFile(const std::string& relativePath);

private:
    std::shared_ptr<cvi::HeadlessView> view_;
    std::shared_ptr<cvi::VirtualClock> clock_;
    std::string dir_;
};

// Every Harness hands the engine the callbacks of this registration (tests that
// link the program's code set it through the program-callbacks object).
void SetProgramRegistration(void (*registration)());

// The text of a control (GBK), or "" when there is none.
std::string Text(int panel, int control);
double Number(int panel, int control);
bool Visible(int panel, int control);
bool Dimmed(int panel, int control);
// A text box's lines, without their line feeds.
std::vector<std::string> Lines(int panel, int control);
// Strips the time stamp of an information-log line ("YYYY-MM-DD hh:mm:ss text").
std::string WithoutInfoStamp(const std::string& line);
// Strips the stamp of an error-log line ("hh:mm:ss  ---text").
std::string WithoutErrorStamp(const std::string& line);
// The information log / error log of the main panel `panel`, without stamps.
std::vector<std::string> InfoLog(int panel);
std::vector<std::string> ErrorLog(int panel);
// What the status indicator of main panel `panel` shows: "pass", "fail" or "neither".
std::string Outcome(int panel);

}  // namespace fwtest
