// What the installer shows a person at a display, decided without one: the
// user-interface level of its argument line and the texts of its progress
// window and of its result box. The window, the box and their language are
// the user interface's (ui/installer_window.h), fed by the engine's progress
// (InstallerContext::progress).
#pragma once

#include "installer_engine.h"
#include "messages.h"

#include <string>
#include <string_view>

namespace krv::setup {

struct InstallerFeedback {
    enum class Box { Never, OnFailure, Always };
    bool progress = false; // the progress window
    bool cancel = false;   // its Cancel button
    Box box = Box::Never;  // the box at the end
    bool Shows() const { return progress || box != Box::Never; }
};

// The Windows Installer's levels: none given (and /qf) is the full level,
// the window and the box at the end; /qr and /qb show the window and a
// failure's box, "+" adds the box at the end whatever the result, "-" takes
// every box away and "!" the Cancel button; /passive is /qb!-. /q and /qn
// show nothing, /qn+ the box at the end alone. A /q level the installer does
// not know shows nothing.
InstallerFeedback InstallerFeedbackOf(std::string_view uiLevel);

// The product as the request names it before its package is read: the
// package's file name, or the product code.
std::string RequestedProduct(const InstallerRequest &request);

// "Установка Telmar 2.3 2.3.0", and the file being handled ("Файл: bin/tool";
// empty before the first).
std::string InstallerProgressHeading(const InstallerProgress &progress);
std::string InstallerProgressFile(const InstallerProgress &progress);

// The box at the end: what the run did to the product, or why it failed
// (its reason, its code and, when one is kept, the log that says more).
MessageBoxRequest InstallerResultBox(InstallerOperation operation, const std::string &product,
                                     int code, const std::string &logFile);

} // namespace krv::setup
