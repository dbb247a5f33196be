#include "announcement.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QEvent>
#include <QTimerEvent>
#include <QWidget>

#include <utility>

#ifdef VORELAN_QT_HAS_ANNOUNCEMENTS
#include <QAccessibleAnnouncementEvent>
#else
#include <QAccessibleObject>

namespace {

// An object that screen readers meet in the accessible tree but that has no place on the
// screen: a role, a name, a parent and at most one child.
class UnseenAccessible : public QAccessibleObject {
public:
    UnseenAccessible(QObject *object, QAccessible::Role role, QObject *parentObject,
                     QObject *childObject = nullptr)
        : QAccessibleObject(object), ownRole(role), parentObject(parentObject),
          childObject(childObject)
    {
    }

    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(parentObject);
    }
    int childCount() const override { return childObject ? 1 : 0; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 && childObject ? QAccessible::queryAccessibleInterface(childObject)
                                         : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && childObject && child->object() == childObject ? 0 : -1;
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? name : QString();
    }
    void setText(QAccessible::Text t, const QString &text) override
    {
        if (t == QAccessible::Name)
            name = text;
    }
    QAccessible::Role role() const override { return ownRole; }
    QAccessible::State state() const override { return {}; }

private:
    QAccessible::Role ownRole;
    QObject *parentObject;
    QObject *childObject;
    QString name;
};

} // namespace

// Orca 43 speaks a notification as it is shown, and inside a status bar without calling it
// a notification; Qt before 6.8 has no other way to have a text said. Neither object is a
// widget, so nothing is drawn and nothing takes the focus.
struct VerdictAnnouncer::Notification {
    Notification()
    {
        QAccessible::registerAccessibleInterface(new UnseenAccessible(
            &statusBar, QAccessible::StatusBar, QCoreApplication::instance(), &notice));
        accessible = new UnseenAccessible(&notice, QAccessible::Notification, &statusBar);
        QAccessible::registerAccessibleInterface(accessible);
    }

    // Qt's accessibility cache owns the interfaces and deletes them with their objects.
    QObject statusBar;
    QObject notice;
    QAccessibleInterface *accessible;
};
#endif

namespace {
QAccessible::UpdateHandler eventHandler = &QAccessible::updateAccessibility;
}

QAccessible::UpdateHandler VerdictAnnouncer::installEventHandler(QAccessible::UpdateHandler handler)
{
    return std::exchange(eventHandler, handler);
}

// A child of its window, where the window's tests find it.
VerdictAnnouncer::VerdictAnnouncer(QWidget *window) : QObject(window), window(window) {}

VerdictAnnouncer::~VerdictAnnouncer() = default;

void VerdictAnnouncer::announce(const QString &verdict)
{
    sendWaitingVerdict();
    if (window->isActiveWindow()) {
        send(verdict);
        return;
    }
    waitingVerdict = verdict;
    window->installEventFilter(this);
    activationTimeout.start(int(activationWait.count()), this);
}

bool VerdictAnnouncer::eventFilter(QObject *watched, QEvent *event)
{
    // Qt tells the screen reader of the window and then of its focus; the verdict comes
    // after both.
    if (watched == window && event->type() == QEvent::WindowActivate)
        QMetaObject::invokeMethod(this, &VerdictAnnouncer::sendWaitingVerdict,
                                  Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void VerdictAnnouncer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == activationTimeout.timerId())
        sendWaitingVerdict();
    else
        QObject::timerEvent(event);
}

void VerdictAnnouncer::sendWaitingVerdict()
{
    if (!waitingVerdict)
        return;
    activationTimeout.stop();
    window->removeEventFilter(this);
    send(*std::exchange(waitingVerdict, std::nullopt));
}

void VerdictAnnouncer::send(const QString &verdict)
{
#ifdef VORELAN_QT_HAS_ANNOUNCEMENTS
    QAccessibleAnnouncementEvent announcement(window, verdict);
    eventHandler(&announcement);
#else
    if (!notification)
        notification = std::make_unique<Notification>();
    QAccessibleInterface *accessible = notification->accessible;
    if (accessible->text(QAccessible::Name) != verdict) {
        accessible->setText(QAccessible::Name, verdict);
        // Screen readers keep names they have read; this one is out of date.
        QAccessibleEvent renamed(accessible, QAccessible::NameChanged);
        eventHandler(&renamed);
    }
    QAccessibleEvent shown(accessible, QAccessible::ObjectShow);
    eventHandler(&shown);
#endif
}
