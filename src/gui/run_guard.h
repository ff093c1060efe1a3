#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace kestrix::gui {

// The tool is single-threaded and modal while a command runs: a click or key press made in its
// dialogs meanwhile reaches nothing, neither during the run nor after it. RunGuard keeps the
// windows painting during a run and discards the input that arrives for the guarded windows
// (message boxes the run shows are not guarded and take input as usual).
class RunGuard : public QObject {
  public:
    // `guarded` tells whether input for a top-level window is to be discarded during a run.
    explicit RunGuard(std::function<bool(const QWidget& window)> guarded);
    ~RunGuard() override;
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;

    // Brings the windows up to date (paints, exposes, moves) and discards the input that
    // arrived for the guarded windows since the last call.
    void KeepPainting();

    // While a Scope lives, input for the guarded windows is discarded as it is delivered,
    // by a nested event loop too. Scopes nest.
    class Scope {
      public:
        explicit Scope(RunGuard& guard);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        RunGuard& guard_;
    };

  protected:
    bool eventFilter(QObject* object, QEvent* event) override;

  private:
    std::function<bool(const QWidget& window)> guarded_;
    int depth_ = 0;
};

}  // namespace kestrix::gui
