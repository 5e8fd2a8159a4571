/*
 * Builds a throw-away program folder for each test. The Harness constructor creates the folder
 * with mkdtemp, installs a virtual clock, the folder override and the headless view into the
 * engine, and the destructor reverses those steps and deletes the folder. The free functions read
 * control state through cvi::QueryControl and reduce the main panel's log boxes to stamp-free
 * lines, giving defaults when a control has no state.
 */
#include "harness.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Panels.h"

namespace fwtest {

namespace fs = std::filesystem;

namespace {
// Set by the program-callbacks object of tests that link the program's code.
void (*gProgramRegistration)() = nullptr;
}  // namespace

// Only Harnesses constructed after this call run the registration; program_callbacks.cpp sets it
// during static initialisation.
void SetProgramRegistration(void (*registration)()) { gProgramRegistration = registration; }

// mkdtemp rewrites the XXXXXX in place, hence pattern.data(). A failure throws before anything is
// installed in the engine, so no half-set-up state is left behind.
Harness::Harness()
    : view_(std::make_shared<cvi::HeadlessView>()), clock_(std::make_shared<cvi::VirtualClock>()) {
    std::string pattern = (fs::temp_directory_path() / "fwtest-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    cvi::SetClock(clock_);
    cvi::SetProjectDirOverride(dir_);
    if (gProgramRegistration != nullptr) gProgramRegistration();
    cvi::Attach(view_);
}

// Undoes the constructor in reverse order. The error_code overload of remove_all keeps a failed
// delete from throwing out of the destructor.
Harness::~Harness() {
    cvi::Detach();
    cvi::SetProjectDirOverride(std::nullopt);
    cvi::SetClock(cvi::MakeRealClock());
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

// The temporary folder is still removed by the destructor.
void Harness::UseProgramFolder() { cvi::SetProjectDirOverride(std::nullopt); }

// Panel files missing from FW_PANELS_DIR are skipped, so a missing panel shows up later as a
// LoadPanel error. overwrite_existing lets this run again, as LoadMainPanel does.
void Harness::CopyPanels() {
    for (const char* name : {"Main_CN2.uir", "Main_EN2.uir", "Config.uir", "Login.uir"}) {
        const fs::path source = fs::path(FW_PANELS_DIR) / name;
        if (fs::exists(source)) {
            fs::copy_file(source, fs::path(dir_) / name, fs::copy_options::overwrite_existing);
        }
    }
}

// No existence check is made, so a missing Cfg.ini makes copy_file throw.
void Harness::CopyStartingConfig() {
    fs::create_directories(fs::path(dir_) / "Config");
    fs::copy_file(fs::path(FW_CONFIG_DIR) / "Cfg.ini", fs::path(dir_) / "Config" / "Cfg.ini",
                  fs::copy_options::overwrite_existing);
}

// Only appVer 1 picks the Chinese file; 2, 0 or any other value loads Main_EN2.uir.
int Harness::LoadMainPanel(int appVer) {
    CopyPanels();
    return LoadPanel(0, appVer == 1 ? "Main_CN2.uir" : "Main_EN2.uir", 1);
}

// Binary and trunc, so the file holds exactly `bytes`, replacing any older content.
void Harness::WriteFile(const std::string& relativePath, const std::string& bytes) {
    const fs::path path = fs::path(dir_) / relativePath;
    fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file gives an empty string, because the unopened stream inserts nothing.
std::string Harness::ReadFile(const std::string& relativePath) const {
    std::ifstream file(fs::path(dir_) / relativePath, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

void Harness::RemoveFile(const std::string& relativePath) {
    std::error_code ignored;
    fs::remove(fs::path(dir_) / relativePath, ignored);
}

// Text, Number, Visible and Dimmed give "", 0.0 and false when the control has no state.
std::string Text(int panel, int control) {
    auto state = cvi::QueryControl(panel, control);
    return state ? state->text : std::string();
}

double Number(int panel, int control) {
    auto state = cvi::QueryControl(panel, control);
    return state ? state->number : 0.0;
}

bool Visible(int panel, int control) {
    auto state = cvi::QueryControl(panel, control);
    return state && state->visible;
}

bool Dimmed(int panel, int control) {
    auto state = cvi::QueryControl(panel, control);
    return state && state->dimmed;
}

// Splits on '\n'. "a\n\nb" gives {"a","","b"}. A trailing line feed adds no empty last line, and
// empty text gives no lines.
std::vector<std::string> Lines(int panel, int control) {
    std::vector<std::string> lines;
    const std::string text = Text(panel, control);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// 20 is "YYYY-MM-DD hh:mm:ss" (19) plus the space. Shorter lines become "".
std::string WithoutInfoStamp(const std::string& line) {
    return line.size() >= 20 ? line.substr(20) : std::string();
}

// 13 is "hh:mm:ss" (8), two spaces and "---".
std::string WithoutErrorStamp(const std::string& line) {
    return line.size() >= 13 ? line.substr(13) : std::string();
}

std::vector<std::string> InfoLog(int panel) {
    std::vector<std::string> lines;
    for (const auto& line : Lines(panel, MAIN_INFO_LOG)) lines.push_back(WithoutInfoStamp(line));
    return lines;
}

std::vector<std::string> ErrorLog(int panel) {
    std::vector<std::string> lines;
    for (const auto& line : Lines(panel, MAIN_ERROR_LOG)) lines.push_back(WithoutErrorStamp(line));
    return lines;
}

// "fail" needs both the text and the lamp. Pass and fail showing together, or fail text without
// the lamp, give "neither".
std::string Outcome(int panel) {
    const bool pass = Visible(panel, MAIN_PASS_TEXT);
    const bool fail = Visible(panel, MAIN_FAIL_TEXT) && Visible(panel, MAIN_FAIL_LAMP);
    if (pass && !fail) return "pass";
    if (fail && !pass) return "fail";
    return "neither";
}

}  // namespace fwtest
