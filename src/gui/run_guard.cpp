#include "gui/run_guard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace kestrix::gui {

namespace {

// What a person does to a window: pointing device, keyboard and the close box.
bool IsInput(const QEvent& event) {
    switch (event.type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            return true;
        case QEvent::Close:
            // The window system's close box; the program's own closing goes on.
            return event.spontaneous();
        default:
            return false;
    }
}

}  // namespace

RunGuard::RunGuard(std::function<bool(const QWidget& window)> guarded)
    : guarded_(std::move(guarded)) {}

RunGuard::~RunGuard() {
    if (depth_ > 0) QCoreApplication::instance()->removeEventFilter(this);
}

RunGuard::Scope::Scope(RunGuard& guard) : guard_(guard) {
    if (guard_.depth_++ == 0) QCoreApplication::instance()->installEventFilter(&guard_);
}

RunGuard::Scope::~Scope() {
    if (--guard_.depth_ == 0) QCoreApplication::instance()->removeEventFilter(&guard_);
}

void RunGuard::KeepPainting() {
    const Scope scope(*this);
    // Everything queued is delivered now, input included, so that the input is discarded here
    // rather than kept for after the run.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool RunGuard::eventFilter(QObject* object, QEvent* event) {
    if (!IsInput(*event) || !object->isWidgetType()) return false;
    const QWidget* window = static_cast<QWidget*>(object)->window();
    if (!window || !guarded_(*window)) return false;
    // A close box whose event is taken here must leave the window open.
    if (event->type() == QEvent::Close) {
        event->ignore();
    } else {
        event->accept();
    }
    return true;
}

}  // namespace kestrix::gui
