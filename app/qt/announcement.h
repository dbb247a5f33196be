#pragma once

#include <QAccessible>
#include <QBasicTimer>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QWidget;

// Qt has said a text to screen readers through an announcement event since 6.8; with an
// older Qt the verdict is shown as a notification nobody sees.
#if __has_include(<QAccessibleAnnouncementEvent>)
#define VORELAN_QT_HAS_ANNOUNCEMENTS 1
#endif

// Tells screen readers each verdict once, as it is written, without moving the focus or
// drawing anything. Where the window is not active, as just after an error box has closed,
// the verdict waits until it is: a screen reader reads out a window as it comes back, and
// that reading would cut a verdict said before it short.
class VerdictAnnouncer : public QObject {
    Q_OBJECT

public:
    explicit VerdictAnnouncer(QWidget *window);
    ~VerdictAnnouncer() override;

    void announce(const QString &verdict);
    // Whether a verdict is still waiting for its window.
    bool isWaiting() const { return waitingVerdict.has_value(); }

    // How long a verdict waits for its window to come back before it is said anyway.
    static constexpr std::chrono::milliseconds activationWait{500};

    // The announcements go to Qt's accessibility, which passes them on only while a screen
    // reader listens, and never on the offscreen platform; a test puts its own handler in
    // Qt's place. Returns the handler replaced.
    static QAccessible::UpdateHandler installEventHandler(QAccessible::UpdateHandler handler);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void sendWaitingVerdict();
    void send(const QString &verdict);

    QWidget *window;
    std::optional<QString> waitingVerdict;
    QBasicTimer activationTimeout;
#ifndef VORELAN_QT_HAS_ANNOUNCEMENTS
    struct Notification;
    // Made with the first verdict, so that starting the program makes nothing more.
    std::unique_ptr<Notification> notification;
#endif
};
