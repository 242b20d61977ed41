#pragma once
// A window system for the back end's tests: it records what the commands and the tray
// actions ask of it, and answers as the test says.

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "orvane/app/shell_port.hpp"

namespace orv::app::testing {

class RecordingShell final : public DesktopShell {
public:
    explicit RecordingShell(Result<void> open_answer = {}) : open_answer_(std::move(open_answer)) {}

    Result<void> open_path(const std::filesystem::path& path) const override {
        std::lock_guard lock(mutex_);
        opened_.push_back(path);
        return open_answer_;
    }
    std::string version() const override { return "9.8.7"; }
    void show_main_window() const override {
        std::lock_guard lock(mutex_);
        log_.push_back("show");
    }
    Result<void> emit(std::string_view event, std::string json_payload) const override {
        std::lock_guard lock(mutex_);
        log_.push_back("emit " + std::string(event) + " " + json_payload);
        return {};
    }

    // "show" and "emit <event> <payload>", in the order asked.
    std::vector<std::string> log() const {
        std::lock_guard lock(mutex_);
        return log_;
    }
    std::vector<std::filesystem::path> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::vector<std::string> log_;
    mutable std::vector<std::filesystem::path> opened_;
    Result<void> open_answer_;
};

class RecordingWindow final : public CallingWindow {
public:
    explicit RecordingWindow(bool single_web_view = true) : single_(single_web_view) {}
    bool has_single_web_view() const override { return single_; }
    Result<void> set_skip_taskbar(bool skip) const override {
        skips.push_back(skip);
        return {};
    }
    mutable std::vector<bool> skips;

private:
    bool single_;
};

}  // namespace orv::app::testing
