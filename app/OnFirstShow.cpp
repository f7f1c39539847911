/*
 * Runs a callback once when a widget is first shown: at once if it is already visible, otherwise
 * from an event filter that serves one time and is then deleted.
 */
#include "OnFirstShow.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace {
class FirstShow final : public QObject {
public:
    FirstShow(QWidget *widget, std::function<void()> build) : QObject(widget), build_(std::move(build))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Show) {
            // The filter comes off before build runs, so a show caused by build cannot run it
            // again.
            watched->removeEventFilter(this);
            const std::function<void()> build = std::move(build_);
            deleteLater();
            build();
        }
        return false;
    }

private:
    std::function<void()> build_;
};
} // namespace

void OnFirstShow(QWidget *widget, std::function<void()> build)
{
    if (widget->isVisible())
        build();
    else
        new FirstShow(widget, std::move(build));
}
