// The installer at a display: the engine runs on a worker while a progress
// window shows the product, the file being handled and a bar; then one box
// says what the run did or why it failed.
#pragma once

#include "installer_engine.h"
#include "installer_feedback.h"
#include "messages.h"
#include "progress_window.h"

#include <atomic>

namespace krv::setup {

class InstallerProgressWindow : public ProgressWindow {
  public:
    explicit InstallerProgressWindow(bool cancellable);

    ElidedLabel *Heading() const { return m_heading; }
    // Shows a step of the run (on the window's thread).
    void ShowProgress(const InstallerProgress &progress);
    // The run is over: nothing is left to cancel, and a bar that only
    // said it was busy stands full or, after a failure, empty.
    void Finish(bool succeeded);
    // Cancel was pressed (or the window closed): the run is asked to stop.
    bool CancelAsked() const { return m_cancelAsked; }

  private:
    ElidedLabel *m_heading;
    std::atomic<bool> m_cancelAsked{false};
};

// The interface language: the one the setup chose when it names it in
// TRANSFORMS (":1033"), else as the setup chooses from the user's locale:
// English when the locale asks for it before Russian, else the program's own
// texts.
void UseInstallerLanguage(const InstallerRequest &request);

// Runs the request as RunInstaller does, on a worker, shown as `feedback`
// says: the window while it runs (with a QApplication), then the box through
// `messages`, owned by the window. A run stopped from outside
// (context.cancelled) ends without a box: nobody may be left to answer it.
// The installer's exit code.
int RunInstallerShown(const InstallerRequest &request, const InstallerContext &context,
                      const InstallerFeedback &feedback, const SetupMessages &messages);

} // namespace krv::setup
