/*
 * Drives a real Form1 with simulated keys and mouse and compares its layout, texts, pictures and
 * behaviour with the tables in the expected namespace. Qt Test calls init() before each data row
 * and cleanup() after it, so a row starts with a newly made, active window. Checks that open error
 * boxes need a BoxCloser alive before the button is pressed, because the press does not return
 * until the boxes are closed. An AnnouncementRecorder takes over the accessibility event handler
 * and notes how many boxes the closer had taken at each announcement, which ties the order of
 * speech to the order of boxes.
 */
#include "desktop.h"
#include "expected_qt.h"
#include "form1.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <optional>

#ifdef VORELAN_QT_HAS_ANNOUNCEMENTS
#include <QAccessibleAnnouncementEvent>
#endif

namespace {

using namespace expected::qt;

// The control of the expected window that has this name.
const expected::Control &expectedControl(const QString &name)
{
    return expected::control(name.toStdString());
}

QRect rectOf(const expected::Rectangle &place)
{
    return {place.left, place.top, place.width, place.height};
}

// The row, from 1, whose button checks the case.
int rowOf(const expected::CheckCase &shown)
{
    // The row is the index of the entry with the same parameter plus one, so a match in the first
    // entry gives 1. That number later builds control names such as Text1 and Command1.
    for (std::size_t row = 0; row < std::size(expected::rows); ++row) {
        if (expected::rows[row].parameter == shown.parameter)
            return int(row) + 1;
    }
    // A string_view need not end in a null character, so the length is passed along with the
    // pointer. qFatal ends the program, so no value has to be returned after it.
    qFatal("no row checks %.*s", int(shown.name.size()), shown.name.data());
}

QByteArray tagOf(std::string_view name)
{
    // Copies exactly the view's characters; going by the pointer alone would rely on a terminating
    // null that a view does not promise.
    return {name.data(), qsizetype(name.size())};
}

// What one error box showed, copied while it was open, because the comparisons run after the box
// has been closed.
struct Box {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    // Stricter than the name: true only when the box is modal and its parent is also the closer's
    // parentWindow.
    bool modal;
};

// Closes every error box a check opens, as the user would with its OK button, and
// remembers what each one showed.
class BoxCloser : public QObject {
public:
    BoxCloser()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            // Runs on each tick of the timer. A box still on screen after its click would be found
            // again by the next tick, so lastClosed keeps it from being recorded twice.
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box == lastClosed)
                return;
            boxes.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                          box->isModal() && box->parentWidget() == parentWindow});
            // Set before the click, so that a tick falling while the click is handled finds the
            // box already taken. Everything needed from the box is read above, since it may be
            // gone once the click has been handled.
            lastClosed = box;
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        // The timer needs a running event loop. While a box is open, that is the loop that keeps
        // the box on screen, so the box gets closed although the test itself is still waiting
        // inside its own click.
        timer.start(10);
    }

    QList<Box> boxes;
    // Must be set before the first box opens, because Box::modal is worked out when the box is
    // taken. Left null, it makes a box that has a parent count as not modal; tests that do not
    // read that field leave it so.
    QWidget *parentWindow = nullptr;

private:
    QTimer timer;
    // A QPointer becomes null when the box is destroyed, so a later box that happens to get the
    // same address is not mistaken for the one already closed.
    QPointer<QMessageBox> lastClosed;
};

// What the window asks screen readers to say, taken from the accessibility events it hands to
// Qt: with Qt 6.8 announcements, before it the showing of a notification in a status bar of
// the application.
class AnnouncementRecorder {
public:
    // One announcement with the state of things at the moment it was made; the active window and
    // the number of boxes can both change before the test looks.
    struct Announcement {
        QString text;
        bool inStatusBarOfApplication;
        bool windowActive;
        qsizetype boxesClosedBefore;
    };

    AnnouncementRecorder(const QWidget *window, const BoxCloser &closer)
        : window(window), closer(closer)
    {
        // The handler is a plain function without an object, so record() finds the recorder
        // through this static pointer. Only one recorder may live at a time, and the pointer is
        // set before the handler goes in so that the first event already finds it.
        current = this;
        previousHandler = VerdictAnnouncer::installEventHandler(&record);
    }
    ~AnnouncementRecorder()
    {
        // The earlier handler comes back before the pointer is cleared; the other way round, an
        // event in between would reach record() with a null recorder.
        VerdictAnnouncer::installEventHandler(previousHandler);
        current = nullptr;
    }

    QStringList texts() const
    {
        QStringList texts;
        for (const Announcement &announcement : announcements)
            texts << announcement.text;
        return texts;
    }

    QList<Announcement> announcements;

private:
    static void record(QAccessibleEvent *event)
    {
        AnnouncementRecorder *self = current;
#ifdef VORELAN_QT_HAS_ANNOUNCEMENTS
        if (event->type() == QAccessible::Announcement) {
            // An announcement event carries its text itself and involves no status bar, so the
            // status bar condition counts as met and the same test can be used for both ways of
            // announcing.
            self->add(static_cast<QAccessibleAnnouncementEvent *>(event)->message(), true);
            return;
        }
#endif
        // Of the remaining events only the showing of an object with the Notification role counts;
        // the many other events a window sends while it is used are dropped here.
        if (event->type() != QAccessible::ObjectShow)
            return;
        const QAccessibleInterface *shown = event->accessibleInterface();
        if (!shown || shown->role() != QAccessible::Notification)
            return;
        // The notification must be the first child of a status bar that is itself a child of the
        // application's root accessible object. If one link is missing the announcement is still
        // recorded, but with the flag false, so the test can fail on it.
        const QAccessibleInterface *bar = shown->parent();
        self->add(shown->text(QAccessible::Name),
                  bar && bar->role() == QAccessible::StatusBar && bar->indexOfChild(shown) == 0 &&
                      bar->parent() == QAccessible::queryAccessibleInterface(qApp));
    }

    void add(const QString &text, bool inStatusBarOfApplication)
    {
        // BoxCloser adds a box to its list just before clicking OK, so the size counts the boxes
        // taken up to now, including one whose click is still being handled.
        announcements.append(
            {text, inStatusBarOfApplication, window->isActiveWindow(), closer.boxes.size()});
    }

    static inline AnnouncementRecorder *current = nullptr;
    QAccessible::UpdateHandler previousHandler;
    const QWidget *window;
    // Held by reference, so the closer must outlive the recorder. The tests declare the closer
    // first, and locals are destroyed in reverse order.
    const BoxCloser &closer;
};

// The items of a menu as they read, without their mnemonics and shortcuts.
QStringList itemsOf(const QMenu *menu)
{
    QStringList items;
    for (const QAction *action : menu->actions()) {
        // The text up to the first tab is the label and the rest is the shortcut; then the
        // mnemonic marks go. For example "&Copy\tCtrl+C" becomes "Copy".
        if (!action->isSeparator() && action->isVisible())
            items << action->text().section(u'\t', 0, 0).remove(u'&');
    }
    return items;
}

// The caption or text a control shows.
QString shownText(const QWidget *control)
{
    // Tries the kinds of control that carry text one after another. Another kind, such as the
    // picture, gives a null string, which compares equal to an empty one.
    if (auto *frame = qobject_cast<const QGroupBox *>(control))
        return frame->title();
    if (auto *button = qobject_cast<const QPushButton *>(control))
        return button->text();
    if (auto *label = qobject_cast<const QLabel *>(control))
        return label->text();
    if (auto *field = qobject_cast<const QLineEdit *>(control))
        return field->text();
    return {};
}

QStringList textsOf(const QList<Box> &boxes)
{
    QStringList texts;
    for (const Box &box : boxes)
        texts << box.text;
    return texts;
}

} // namespace

// The test case itself. A slot ending in _data fills the table for the slot of the same name,
// which then runs once for each row, with init() before and cleanup() after. Qt Test runs the
// slots in the order they are declared here, but since the window is made anew, no test may count
// on what an earlier one left in it.
class TestForm1 : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controls_data();
    void controls();
    void windowFrame();
    void titleAndPicture();
    void stackingOrder_data();
    void stackingOrder();
    void startsEmptyWithFocusInFirstField();
    void tabOrder();
    void inputLimits_data();
    void inputLimits();
    void resultFieldsRefuseEditsButCopy();
    void enterAndEscapeRunNothing();
    void checksThroughTheWindow_data();
    void checksThroughTheWindow();
    void spaceOnFocusedButtonRunsItsCheck();
    void verdictAnnouncedOnce_data();
    void verdictAnnouncedOnce();
    void verdictWaitsForItsWindow_data();
    void verdictWaitsForItsWindow();
    void everyTextShowsWhole();
    void keepsADesktopFontThatFits();
    void imagesMatchTheScreenDensity();
    void contextMenusInTheDesktopLanguage_data();
    void contextMenusInTheDesktopLanguage();

private:
    QStringList windowTexts() const;
    const VerdictAnnouncer *announcer() const
    {
        // Searches the window's children by type, so it needs no name. Ending the program stands
        // in for QVERIFY, which returns without a value and so cannot be used in a function that
        // returns one.
        const auto *found = form->findChild<const VerdictAnnouncer *>();
        if (!found)
            qFatal("the window has no announcer");
        return found;
    }
    template <typename T> T *child(const char *name)
    {
        // Both the name and the type must match: asking for a QLineEdit under a button's name
        // finds nothing and ends the run. Callers can therefore use the result without a null
        // check.
        T *widget = form->findChild<T *>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    void type(const char *field, const QString &text)
    {
        auto *edit = child<QLineEdit>(field);
        // Typing adds to what the field already holds, so a caller that wants a fresh entry must
        // clear the field first. With an empty text this only moves the focus.
        edit->setFocus();
        QTest::keyClicks(edit, text);
    }

    // Owns the window of the current row. Pointers obtained from child() are valid only until the
    // window is replaced or reset.
    std::unique_ptr<Form1> form;
};

void TestForm1::init()
{
    form = std::make_unique<Form1>();
    form->show();
    form->activateWindow();
    // Focus, key presses and the timing of announcements all depend on the window being active, so
    // no test starts before it is. If the wait fails, Qt Test reports it here and does not run the
    // test function for that row.
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
}

void TestForm1::cleanup()
{
    form.reset();
}

void TestForm1::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");

    for (const expected::Control &shown : expected::controls) {
        QTest::newRow(shown.name.data())
            << q(shown.name) << q(shown.container) << rectOf(shown.place) << q(shown.caption);
    }
}

void TestForm1::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, container);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);

    const QWidget *control = form->findChild<QWidget *>(name);
    QVERIFY(control);
    // A control lying directly on the window has the window as its parent widget, so its container
    // is the window's object name; one in a group box has the name of that frame.
    QCOMPARE(control->parentWidget()->objectName(), container);
    // QWidget::geometry() is relative to the parent widget, so the expected place is measured from
    // the container's corner and not from the window's.
    QCOMPARE(control->geometry(), geometry);
    QVERIFY(control->isVisible());
    QVERIFY(control->isEnabled());

    QCOMPARE(shownText(control), caption);
}

void TestForm1::windowFrame()
{
    QCOMPARE(form->objectName(), q(expected::windowName));
    QCOMPARE(form->windowTitle(), q(expected::title));
    QCOMPARE(form->size(), QSize(expected::clientSize.width, expected::clientSize.height));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(form->minimumSize(), form->size());
    QCOMPARE(form->maximumSize(), form->size());

    const Qt::WindowFlags flags = form->windowFlags();
    // The window type shares its integer with the hint flags, so the mask takes the type out
    // before it is compared; the hints are then tested one by one.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

    const QList<QSize> iconSizes = form->windowIcon().availableSizes();
    QVERIFY2(iconSizes.contains(QSize(16, 16)) && iconSizes.contains(QSize(32, 32)),
             qPrintable(QDebug::toString(iconSizes)));
    // Image for image, the icon is the stored one as Qt reads the file, at this density.
    const QIcon stored(QStringLiteral(":/vorelan.ico"));
    // Neither the order of the sizes nor the absence of repeats is promised, so both lists are
    // brought to one form. std::unique removes only equal neighbours, so the sort must come first:
    // 32, 16, 32 becomes 16, 32, 32 and then 16, 32.
    const auto sorted = [](QList<QSize> sizes) {
        std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) {
            return a.width() != b.width() ? a.width() < b.width() : a.height() < b.height();
        });
        sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
        return sizes;
    };
    QCOMPARE(sorted(iconSizes), sorted(stored.availableSizes()));
    for (const QSize &size : stored.availableSizes()) {
        const QImage shown = form->windowIcon().pixmap(size).toImage();
        QCOMPARE(shown, stored.pixmap(size).toImage());
        // Two null images compare equal, so without this check an icon that failed to load on both
        // sides would pass.
        QVERIFY(!shown.isNull());
    }

    const QRect screen = form->screen()->availableGeometry();
    // A window larger than the screen cannot be expected to be centred, so the check is left out
    // then. The tolerance of one covers integer rounding: a QRect starting at 0 and 4 wide has its
    // centre at 1, not 1.5.
    if (screen.width() >= form->width() && screen.height() >= form->height()) // not at 2x here
        QVERIFY2(qAbs(form->geometry().center().x() - screen.center().x()) <= 1 &&
                     qAbs(form->geometry().center().y() - screen.center().y()) <= 1,
                 qPrintable(QDebug::toString(form->geometry())));

    for (const QPushButton *button : form->findChildren<QPushButton *>()) {
        // Qt lets Enter press a dialog's default or auto-default button. With both off for each
        // button, Enter in a field starts no check, which enterAndEscapeRunNothing() tries with
        // real keys.
        QVERIFY(!button->autoDefault());
        QVERIFY(!button->isDefault());
    }
}

void TestForm1::titleAndPicture()
{
    const expected::TitleLabel &shown = expected::titleLabel;
    const auto *title = child<QLabel>(shown.name.data());
    const auto [red, green, blue] = shown.colour;
    QCOMPARE(title->palette().color(QPalette::WindowText), QColor(red, green, blue));
    // The title lies over the photograph, and a filled background would hide the part of it behind
    // the letters.
    QVERIFY(!title->autoFillBackground());
    QCOMPARE(title->font().pointSize(), shown.points);
    QCOMPARE(title->font().bold(), shown.bold);
    QVERIFY(!title->font().italic() && !title->font().underline() && !title->font().strikeOut());
    QVERIFY(QFontMetrics(title->font()).inFontUcs4(U'Ж'));

    // Screen readers meet the photograph as a picture, of the size the client area shows of it
    // in the screen's pixels, where it lies.
    auto *picture = child<QWidget>("Image1");
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(picture);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::Graphic);
    QCOMPARE(accessible->rect(), QRect(picture->mapToGlobal(QPoint()), picture->size()));
    QAccessibleImageInterface *image = accessible->imageInterface();
    QVERIFY(image);
    // The accessible size is in device pixels while form->size() is in logical ones, so it is
    // multiplied by the density: a window 400 wide would give 800 at 2x. The conversion to int
    // expects a whole-number density.
    QCOMPARE(image->imageSize(), form->size() * int(form->devicePixelRatioF()));
    QCOMPARE(image->imagePosition(), form->mapToGlobal(QPoint()));

    // The frames are opaque: inside each, below its caption and inside its border, wherever
    // none of its controls lies, the window shows the frame's background, not the photograph.
    const QImage window = form->grab().toImage();
    const qreal density = window.devicePixelRatio();
    for (const QGroupBox *frame : form->findChildren<QGroupBox *>()) {
        const QColor background = frame->palette().color(frame->backgroundRole());
        int samples = 0;
        // Leaves out 16 at the top for the caption and 4 on the other sides for the border. Within
        // the rest, steps of 2 in both directions test about one point in four.
        const QRect inside = frame->rect().adjusted(4, 16, -4, -4);
        for (int y = inside.top(); y <= inside.bottom(); y += 2) {
            for (int x = inside.left(); x <= inside.right(); x += 2) {
                const QPoint point(x, y);
                const QList<QWidget *> controls = frame->findChildren<QWidget *>();
                if (std::any_of(controls.cbegin(), controls.cend(), [&point](const QWidget *c) {
                        // Each control's rectangle is grown by 2 on every side so that its edge is
                        // not sampled as background. Geometry is relative to the parent, so this
                        // holds for controls lying directly in the frame.
                        return c->geometry().adjusted(-2, -2, 2, 2).contains(point);
                    }))
                    continue;
                // From the frame's coordinates to the window's, then to pixels of the grabbed
                // image. At 2x, point (10, 20) in a frame at (100, 50) is (110, 70) in the window
                // and pixel (220, 140).
                const QPoint pixel = (QPointF(frame->mapTo(form.get(), point)) * density).toPoint();
                QVERIFY2(window.pixelColor(pixel) == background,
                         qPrintable(frame->objectName() + u' ' + QDebug::toString(point)));
                ++samples;
            }
        }
        // Guards against an empty pass: if the controls covered the whole frame, no point would be
        // compared and the loop would prove nothing.
        QVERIFY2(samples > 50, qPrintable(frame->objectName()));
    }
}

void TestForm1::stackingOrder_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QString>("topmost");

    // Points are in the window's logical coordinates. childAt() returns the visible child on top
    // at a point, so naming Image1 shows that nothing lies over the picture there, and naming
    // another control shows that it lies above the picture.
    QTest::newRow("title over the picture") << QPoint(240, 28) << "Label1";
    QTest::newRow("band above the frames") << QPoint(40, 30) << "Image1";
    QTest::newRow("gap between the columns") << QPoint(280, 100) << "Image1";
    QTest::newRow("gap between the rows") << QPoint(100, 120) << "Image1";
    QTest::newRow("bottom margin") << QPoint(200, 270) << "Image1";
    QTest::newRow("oxygen frame") << QPoint(20, 110) << "fr1";
    QTest::newRow("nitrates result frame") << QPoint(450, 180) << "Frame4";
    QTest::newRow("pH button") << QPoint(60, 236) << "Command3";
}

void TestForm1::stackingOrder()
{
    QFETCH(QPoint, point);
    QFETCH(QString, topmost);

    const QWidget *hit = form->childAt(point);
    QVERIFY(hit);
    QCOMPARE(hit->objectName(), topmost);
}

void TestForm1::startsEmptyWithFocusInFirstField()
{
    for (const QLineEdit *field : form->findChildren<QLineEdit *>())
        QVERIFY2(field->text().isEmpty(), qPrintable(field->objectName()));
    QCOMPARE(QApplication::focusWidget(), child<QLineEdit>("Text1"));
}

void TestForm1::tabOrder()
{
    // Holds pointers into the expected table, so sorting by tab index leaves the table itself as
    // it is.
    QList<const expected::Control *> cycle;
    for (const expected::Control &shown : expected::controls) {
        if (expected::takesFocus(shown))
            cycle << &shown;
    }
    std::sort(cycle.begin(), cycle.end(),
              [](const auto *a, const auto *b) { return a->tabIndex < b->tabIndex; });
    QStringList forward;
    for (const expected::Control *shown : std::as_const(cycle))
        forward << q(shown->name);
    // The focus starts in the first field, so the first Tab reaches the second control and the
    // last Tab comes back to the first. With controls A, B, C the expected visits are B, C, A.
    forward.append(forward.takeFirst()); // from the first field on, and round to it

    QStringList visited;
    for (int i = 0; i < forward.size(); ++i) {
        // The key goes to whichever control has the focus now, since each press has moved it.
        // After the full round the focus is at the start again, where the backward round needs it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, forward);

    visited.clear();
    for (int i = 0; i < forward.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        visited << QApplication::focusWidget()->objectName();
    }
    // With forward as B, C, A, the reversed list without its first entry is C, B, and the line
    // below adds A. That is the way Shift+Tab goes round from A.
    QStringList backward(forward.crbegin() + 1, forward.crend());
    backward << forward.last();
    QCOMPARE(visited, backward);
}

void TestForm1::inputLimits_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("pasted");

    QTest::newRow("oxygen typed") << "Text1"
                                  << "12345" << false;
    QTest::newRow("nitrates typed") << "Text2"
                                    << "5,5555" << false;
    QTest::newRow("pH typed") << "Text3"
                              << "123" << false;
    QTest::newRow("oxygen pasted") << "Text1"
                                   << "0.25 mg" << true;
    QTest::newRow("pH pasted") << "Text3"
                               << "7.5" << true;
}

void TestForm1::inputLimits()
{
    QFETCH(QString, field);
    QFETCH(QString, entry);
    QFETCH(bool, pasted);
    const int limit = expectedControl(field).limit;
    // An entry that fitted its field would pass without showing that a limit exists.
    QVERIFY(limit > 0 && limit < entry.size()); // each entry is longer than its field takes
    // Extra characters are dropped from the end and the entry is not refused as a whole: were the
    // limit 4, "12345" would leave "1234", typed or pasted.
    const QString kept = entry.left(limit);

    auto *edit = child<QLineEdit>(field.toLatin1());
    edit->setFocus();
    if (pasted) {
        QGuiApplication::clipboard()->setText(entry);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    } else {
        QTest::keyClicks(edit, entry);
    }
    QCOMPARE(edit->text(), kept);
    QCOMPARE(edit->cursor().shape(), Qt::IBeamCursor);
}

void TestForm1::resultFieldsRefuseEditsButCopy()
{
    const expected::CheckCase &withinTheNorm = expected::checkCase("oxygen within the norm");
    const QString meets = verdictOf(withinTheNorm);
    type("Text1", inputOf(withinTheNorm));
    // No BoxCloser runs in this test, so the case chosen must be one that opens no box; a box
    // would hold the click with nobody to close it.
    child<QPushButton>("Command1")->click();
    auto *result = child<QLineEdit>("Text4");
    QCOMPARE(result->text(), meets);

    result->setFocus();
    QCOMPARE(QApplication::focusWidget(), result);
    // The text differs from the verdict for two reasons: a paste that got through would change the
    // field visibly, and the later copy can be told from what the clipboard held before.
    QGuiApplication::clipboard()->setText("99");
    QTest::keyClicks(result, "abc");
    QTest::keyClick(result, Qt::Key_Backspace);
    QTest::keyClick(result, Qt::Key_Delete);
    QTest::keyClick(result, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(result, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(result->text(), meets);

    QTest::keyClick(result, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(result->selectedText(), meets);
    QTest::keyClick(result, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), meets);
    QCOMPARE(result->text(), meets);
}

void TestForm1::enterAndEscapeRunNothing()
{
    BoxCloser closer;
    type("Text1", "60");
    QTest::keyClick(child<QLineEdit>("Text1"), Qt::Key_Return);
    QTest::keyClick(child<QLineEdit>("Text1"), Qt::Key_Enter);
    // Typing nothing just moves the focus to the pH field and leaves it empty.
    type("Text3", "");
    QTest::keyClick(child<QLineEdit>("Text3"), Qt::Key_Return); // empty: would show a box
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Several ticks of the closer's 10 ms timer fit in this wait, so a box opened late by one of
    // the keys would still be recorded.
    QTest::qWait(50);

    QVERIFY(closer.boxes.isEmpty());
    // Escape closes a dialog by default, so the window has to be seen to have stayed open.
    QVERIFY(form->isVisible());
    QVERIFY(child<QLineEdit>("Text4")->text().isEmpty());
    QVERIFY(child<QLineEdit>("Text6")->text().isEmpty());
}

void TestForm1::checksThroughTheWindow_data()
{
    QTest::addColumn<int>("row");         // 1 oxygen, 2 nitrates, 3 pH
    QTest::addColumn<QString>("earlier"); // checked first, boxes not recorded
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("result");

    // The case checked, after another of its row or none. What the result field holds after
    // it: its verdict, or the earlier one.
    const auto row = [](std::string_view name, std::string_view earlierName = {}) {
        const expected::CheckCase &shown = expected::checkCase(name);
        QByteArray tag = tagOf(name);
        QString earlier;
        QString result = verdictOf(shown);
        if (!earlierName.empty()) {
            const expected::CheckCase &before = expected::checkCase(earlierName);
            // Both entries go into the same input field and write to the same result field, so an
            // earlier case of another row could not show what is left over there.
            if (before.parameter != shown.parameter)
                qFatal("%s: the earlier case is of another row", tag.constData());
            tag += " after " + tagOf(earlierName);
            earlier = inputOf(before);
            // A null verdict means the case writes nothing, so the field must still hold the
            // earlier one: "oxygen above the bound" after "oxygen within the norm" expects the
            // verdict of the latter. With no earlier case the result stays null and the field must
            // be empty.
            if (result.isNull())
                result = verdictOf(before);
        }
        QTest::newRow(tag) << rowOf(shown) << earlier << inputOf(shown) << boxesOf(shown) << result;
    };
    row("oxygen within the norm");
    row("oxygen empty: missing, then error");
    row("oxygen within the norm after two zeros: rules 2 and 3, then meets");
    row("oxygen above the bound after a zero: bound and rule 3, no verdict",
        "oxygen within the norm");
    row("oxygen above the bound", "oxygen within the norm");
    row("oxygen just below the norm", "oxygen within the norm");
    row("oxygen three letters: rules 1 and 2, no verdict", "oxygen just below the norm");
    row("nitrates at the norm's highest end"); // its own spelling
    row("nitrates a fraction above the norm, with a comma: rules 1 and 2");
    row("nitrates just above the bound: no verdict");
    row("pH within the norm after a zero: rule 1, then meets");
    row("pH just above the bound: no verdict");
    row("pH a single letter: nothing at all");
}

void TestForm1::checksThroughTheWindow()
{
    QFETCH(int, row);
    QFETCH(QString, earlier);
    QFETCH(QString, entry);
    QFETCH(QStringList, boxes);
    QFETCH(QString, result);

    // Control names follow from the row: row 2 reads Text2, is run by Command2 and writes to
    // Text5.
    const QByteArray input = "Text" + QByteArray::number(row);
    const QByteArray button = "Command" + QByteArray::number(row);
    const QByteArray output = "Text" + QByteArray::number(row + 3);
    const QString othersBefore = child<QLineEdit>("Text4")->text() +
                                 child<QLineEdit>("Text5")->text() +
                                 child<QLineEdit>("Text6")->text();
    // All three result fields must start empty, because the last loop of this test recognises an
    // untouched field by its being empty.
    QCOMPARE(othersBefore, QString());

    if (!earlier.isEmpty()) {
        // Lives only in this block, so its timer is gone before the recording closer starts. Two
        // closers at once would compete for the same box.
        BoxCloser quiet;
        type(input, earlier);
        QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton);
        // type() adds to the present text, so the earlier entry has to go first. The result field
        // is left alone on purpose: what it keeps is part of what the row checks.
        child<QLineEdit>(input)->clear();
    }

    BoxCloser closer;
    closer.parentWindow = form.get();
    type(input, entry);
    QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton);

    // Compares the whole list, so a missing box, an extra one or two in the wrong order all fail.
    // The list is complete here because the click returns only when the last box has been closed.
    QCOMPARE(textsOf(closer.boxes), boxes);
    for (const Box &box : std::as_const(closer.boxes)) {
        QCOMPARE(box.title, boxTitle);
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(box.modal);
    }
    QCOMPARE(child<QLineEdit>(output)->text(), result);
    // Setting a line edit's text leaves the cursor at its end, which would scroll a long verdict;
    // at position 0 its beginning is in view.
    QCOMPARE(child<QLineEdit>(output)->cursorPosition(), 0);
    QCOMPARE(child<QLineEdit>(input)->text(), entry);

    // A check writes only its own row's result field.
    for (int other = 1; other <= 3; ++other) {
        if (other != row)
            QVERIFY(child<QLineEdit>("Text" + QByteArray::number(other + 3))->text().isEmpty());
    }
}

void TestForm1::spaceOnFocusedButtonRunsItsCheck()
{
    const expected::CheckCase &aboveTheNorm = expected::checkCase("nitrates just above the norm");
    type("Text2", inputOf(aboveTheNorm));
    auto *button = child<QPushButton>("Command2");
    button->setFocus();
    // Counts the signal as well as checking the verdict, since a second run of the same check
    // would write the same text and go unnoticed.
    QSignalSpy clicks(button, &QPushButton::clicked);
    QTest::keyClick(button, Qt::Key_Space);
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(child<QLineEdit>("Text5")->text(), verdictOf(aboveTheNorm));
}

void TestForm1::verdictAnnouncedOnce_data()
{
    QTest::addColumn<int>("row"); // 1 oxygen, 2 nitrates, 3 pH
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("presses");
    QTest::addColumn<int>("boxesPerPress");
    QTest::addColumn<QString>("verdict"); // empty: none written, none announced

    const auto row = [](std::string_view name, int presses = 1) {
        const expected::CheckCase &shown = expected::checkCase(name);
        QTest::newRow(tagOf(name) + (presses > 1 ? ", the same verdict again" : ""))
            << rowOf(shown) << inputOf(shown) << presses << int(shown.boxCount) << verdictOf(shown);
    };
    row("oxygen within the norm");                                            // no box
    row("oxygen within the norm after two zeros: rules 2 and 3, then meets"); // after two boxes
    row("nitrates at the norm's highest end");
    row("pH above the norm");
    row("oxygen empty: missing, then error"); // after its box
    row("oxygen above the bound");            // writes nothing
    row("oxygen just below the norm", 2);
}

// Each check that writes a verdict has it said once, after its last box; the focus stays on
// the button pressed.
void TestForm1::verdictAnnouncedOnce()
{
    // The announcements do not depend on the density: the 1x run alone covers them.
    if (form->devicePixelRatio() > 1)
        QSKIP("the same at every density");
    QFETCH(int, row);
    QFETCH(QString, entry);
    QFETCH(int, presses);
    QFETCH(int, boxesPerPress);
    QFETCH(QString, verdict);

    BoxCloser closer;
    AnnouncementRecorder recorder(form.get(), closer);
    type("Text" + QByteArray::number(row), entry);
    auto *button = child<QPushButton>("Command" + QByteArray::number(row));
    button->setFocus();
    for (int press = 1; press <= presses; ++press) {
        QTest::keyClick(button, Qt::Key_Space);
        // The closer's list grows over the whole test, so the count is cumulative: with two boxes
        // per press it is 2 after the first press and 4 after the second.
        QCOMPARE(closer.boxes.size(), press * boxesPerPress);
    }
    QStringList expected;
    if (!verdict.isEmpty())
        expected.fill(verdict, presses);
    // Announcements may come a little after the press, so this tries again until they match or
    // time runs out. For an expected empty list it passes at once, and the checks after it show
    // that nothing follows.
    QTRY_COMPARE(recorder.texts(), expected);
    // Nothing is left to be said later: a late or second announcement would show here.
    QCoreApplication::processEvents();
    QVERIFY(!announcer()->isWaiting());
    QCOMPARE(recorder.texts(), expected);
    for (int press = 1; press <= recorder.announcements.size(); ++press) {
        const auto &announcement = recorder.announcements.at(press - 1);
        QVERIFY(announcement.inStatusBarOfApplication);
        // The announcement of a press must come after all of its boxes. For a case with two boxes
        // the first announcement needs the count 2; a 1 would mean it was spoken between them.
        QCOMPARE(announcement.boxesClosedBefore, press * boxesPerPress);
    }
    QCOMPARE(form->focusWidget(), button);
}

void TestForm1::verdictWaitsForItsWindow_data()
{
    QTest::addColumn<bool>("windowComesBack");

    QTest::newRow("said once the window is active again") << true;
    QTest::newRow("said after a while when it is not") << false;
}

// A verdict written while another window is active waits for its own window, or for a
// while when it does not come back.
void TestForm1::verdictWaitsForItsWindow()
{
    // The announcements do not depend on the density: the 1x run alone covers them.
    if (form->devicePixelRatio() > 1)
        QSKIP("the same at every density");
    QFETCH(bool, windowComesBack);

    BoxCloser closer;
    AnnouncementRecorder recorder(form.get(), closer);
    const expected::CheckCase &withinTheNorm = expected::checkCase("oxygen within the norm");
    const QString verdict = verdictOf(withinTheNorm);
    type("Text1", inputOf(withinTheNorm));
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    // click() calls the button directly and needs neither focus nor an active window, so the check
    // runs while the other window stays in front.
    child<QPushButton>("Command1")->click();
    QCOMPARE(child<QLineEdit>("Text4")->text(), verdict);
    QCoreApplication::processEvents();
    // The verdict is already in the field, but even with the pending events handled nothing may
    // have been said yet; the announcer must be holding it.
    QCOMPARE(recorder.texts(), QStringList());
    QVERIFY(announcer()->isWaiting());

    if (windowComesBack) {
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // At once, not when the wait for the window runs out.
        QCoreApplication::processEvents();
        QCOMPARE(recorder.texts(), QStringList{verdict});
    }
    // When the window stays away, the announcer's own wait has to end within the time this macro
    // keeps trying, five seconds by default.
    QTRY_COMPARE(recorder.texts(), QStringList{verdict});
    // Noted when the announcement was made, this tells the two ways apart: active when the
    // window's return released the verdict, inactive when the wait ran out.
    QCOMPARE(recorder.announcements.first().windowActive, windowComesBack);
    // Said once: nothing is left to be said when the window comes back later.
    QVERIFY(!announcer()->isWaiting());
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QCoreApplication::processEvents();
    QCOMPARE(recorder.texts(), QStringList{verdict});
}

// Whether every caption, the title and every verdict show whole in window's fonts.
static void verifyEveryTextShowsWhole(const QWidget &window)
{
    for (const QGroupBox *frame : window.findChildren<QGroupBox *>()) {
        const QFontMetrics metrics(frame->font());
        QVERIFY2(metrics.horizontalAdvance(frame->title()) < frame->width() - 8,
                 qPrintable(frame->objectName()));
    }
    for (const QPushButton *button : window.findChildren<QPushButton *>()) {
        const QFontMetrics metrics(button->font());
        QVERIFY2(metrics.horizontalAdvance(button->text()) < button->width() - 4,
                 qPrintable(button->objectName()));
    }
    const auto *title = window.findChild<QLabel *>(QStringLiteral("Label1"));
    QVERIFY(title);
    QVERIFY(QFontMetrics(title->font()).horizontalAdvance(title->text()) <= title->width());
    QVERIFY(QFontMetrics(title->font()).height() <= title->height());

    for (const char *name : {"Text4", "Text5", "Text6"}) {
        auto *result = window.findChild<QLineEdit *>(QString::fromLatin1(name));
        QVERIFY(result);
        // The field is borrowed to try each verdict, and its own text is put back after the loop.
        const QString shown = result->text();
        for (const std::u16string_view text : expected::text::verdicts) {
            const QString verdict = q(text);
            result->setText(verdict);
            result->setCursorPosition(0);
            // The text area is the field less its frame and the edit's own margins.
            const int room = result->width() - 2 * 2 - 2 * 2;
            QVERIFY2(QFontMetrics(result->font()).horizontalAdvance(verdict) <= room,
                     qPrintable(QStringLiteral("%1: %2").arg(name, verdict)));
        }
        result->setText(shown);
    }
}

// The layout leaves little room; a wide desktop font must not clip any caption or verdict.
void TestForm1::everyTextShowsWhole()
{
    // A failed check inside the helper returns from the helper only, not from the test, so the
    // call belongs last, where nothing runs on after a failure.
    verifyEveryTextShowsWhole(*form);
}

// A desktop font small enough for every text stays the window's font, inherited as the
// desktop gives it; only the title has a font of its own. The desktop's own face at six points
// is small enough whichever face the system has.
void TestForm1::keepsADesktopFontThatFits()
{
    const QFont desktopFont = QApplication::font();
    // The font belongs to the whole application and a failed check returns early, so a scope guard
    // restores it on every way out. The later tests would otherwise run with the small font.
    const auto restore = qScopeGuard([&desktopFont] { QApplication::setFont(desktopFont); });
    QFont small = desktopFont;
    small.setPointSize(6);
    QApplication::setFont(small);

    // init() made its window before the font was changed, so a second one is made here under the
    // small font.
    Form1 window;
    // Qt sets this attribute when a widget is given a font of its own, so its absence shows that
    // the window only inherits one.
    QVERIFY(!window.testAttribute(Qt::WA_SetFont));
    QCOMPARE(window.font(), QApplication::font(&window));
    for (const QWidget *control : window.findChildren<QWidget *>()) {
        if (control->objectName() != QLatin1String("Label1")) {
            QCOMPARE(control->font().family(), small.family());
            QCOMPARE(control->font().pointSize(), 6);
        }
    }
    const QFont title = window.findChild<QLabel *>(QStringLiteral("Label1"))->font();
    QCOMPARE(title.pointSize(), 12);
    QVERIFY(title.bold());
    QVERIFY(title.family() != small.family());
    verifyEveryTextShowsWhole(window);
}

// Run at 1x and, by CTest, at 2x: the photograph and the icon come in both densities.
void TestForm1::imagesMatchTheScreenDensity()
{
    const qreal density = form->devicePixelRatioF();
    const auto *picture = child<QWidget>("Image1");

    // Wherever nothing lies over it, the window shows the stored photograph of its density, in
    // the picture's place, pixel for pixel as Qt's JPEG reader decodes it.
    QVERIFY2(density == 1.0 || density == 2.0, "the photograph is stored at 1x and 2x");
    const int scale = int(density);
    const expected::Rectangle place = expected::control("Image1").place;
    // The part of the photograph, in its own pixels, that the window shows. Were the picture
    // placed at (-10, -5), the window's corner would show photograph pixel (10, 5) at 1x and (20,
    // 10) at 2x.
    const QRect section(QPoint(-place.left, -place.top) * scale, form->size() * scale);
    QImageReader reader(scale == 2 ? QStringLiteral(":/background@2x.jpg")
                                   : QStringLiteral(":/background.jpg"));
    // The clip must be set before reading. Afterwards pixel (0, 0) of the photograph and of the
    // window image stand for the same place, so both can be indexed alike.
    reader.setClipRect(section);
    // Both images are brought to the same format so that pixel() values can be compared directly.
    // A failed read gives a null image, which the size check below catches.
    const QImage photograph = reader.read().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(photograph.size(), section.size());
    // Compares each of the window's pixels inside region that shows the picture with the
    // photograph's and counts them in shown; the first that differs, if one does.
    const auto firstDifference = [&](const QImage &window, const QRegion &region,
                                     int &shown) -> std::optional<QPoint> {
        for (const QRect &part : region) {
            for (int y = part.top(); y <= part.bottom(); ++y) {
                for (int x = part.left(); x <= part.right(); ++x) {
                    // childAt() takes logical coordinates, so the covering test is made once per
                    // logical point, and the inner loops then go over that point's pixels. At 2x,
                    // point (3, 5) stands for pixels (6, 10) to (7, 11).
                    if (form->childAt(x, y) != picture)
                        continue;
                    for (int dy = 0; dy < scale; ++dy) {
                        for (int dx = 0; dx < scale; ++dx) {
                            const QPoint pixel(x * scale + dx, y * scale + dy);
                            if (window.pixel(pixel) != photograph.pixel(pixel))
                                return pixel;
                            ++shown;
                        }
                    }
                }
            }
        }
        return std::nullopt;
    };
    const QImage window = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(window.size(), section.size());
    int shown = 0;
    std::optional<QPoint> differing = firstDifference(window, form->rect(), shown);
    QVERIFY2(!differing, qPrintable(QDebug::toString(differing.value_or(QPoint()))));
    // Without a lower bound, a picture covered everywhere would pass with nothing compared. Pixels
    // grow with the square of the scale, so the bound is 20000 at 1x and 80000 at 2x.
    QVERIFY(shown > 20000 * scale * scale);

    // So does a part of the window painted again on its own, as when another window over it
    // goes away: thin strips starting and ending at odd rows, across the title and beside the
    // frames.
    QImage uncovered(section.size(), QImage::Format_RGB32);
    uncovered.setDevicePixelRatio(density);
    // A colour to stand out from the photograph: a pixel that the partial painting leaves out
    // stays magenta and is reported as a difference.
    uncovered.fill(Qt::magenta);
    // The strips hold 1380 + 2210 + 467 + 825 = 4882 logical points. Some lie under the title or a
    // frame and are skipped, so the check below asks for more than 2000 at 1x.
    const QRegion strips = QRegion(3, 5, 460, 3) + QRegion(150, 17, 170, 13) +
                           QRegion(0, 61, 467, 1) + QRegion(7, 200, 11, 75);
    // render() puts the corner of the region's bounding rectangle at the given offset, so passing
    // that same corner, here (0, 5), keeps each strip in its place. An offset of (0, 0) would
    // shift everything up by five rows.
    form->render(&uncovered, strips.boundingRect().topLeft(), strips);
    // firstDifference() adds to the counter and does not reset it, so the pixels of the first
    // comparison must be cleared.
    shown = 0;
    differing = firstDifference(uncovered, strips, shown);
    QVERIFY2(!differing, qPrintable(QDebug::toString(differing.value_or(QPoint()))));
    QVERIFY(shown > 2000 * scale * scale);

    const QPixmap icon = form->windowIcon().pixmap(QSize(32, 32), density);
    // QIcon gives a smaller pixmap when it has no image large enough, so 64 by 64 pixels at 2x
    // shows that a large enough image is stored.
    QCOMPARE(icon.size(), (QSizeF(32, 32) * density).toSize());
}

// Every text of the window a user or a screen reader meets, control by control.
QStringList TestForm1::windowTexts() const
{
    QStringList texts{form->windowTitle()};
    for (const QWidget *control : form->findChildren<QWidget *>()) {
        // The object name in each entry makes a failed comparison say which control changed. The
        // window's title comes first in the list.
        texts << control->objectName() + u'|' + shownText(control) + u'|' +
                     control->accessibleName();
    }
    return texts;
}

void TestForm1::contextMenusInTheDesktopLanguage_data()
{
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QStringList>("items");

    const QStringList russianInput{"Отменить действие", "Повторить действие", "Вырезать",
                                   "Копировать",        "Вставить",           "Удалить",
                                   "Выделить всё"};
    const QStringList englishInput{"Undo", "Redo", "Cut", "Copy", "Paste", "Delete", "Select All"};
    QTest::newRow("Russian, input field") << QByteArray("ru_RU.UTF-8") << "Text1" << russianInput;
    QTest::newRow("Russian, result field")
        << QByteArray("ru_RU.UTF-8") << "Text4" << QStringList{"Копировать", "Выделить всё"};
    QTest::newRow("C, input field") << QByteArray("C") << "Text2" << englishInput;
    QTest::newRow("C, result field")
        << QByteArray("C") << "Text6" << QStringList{"Copy", "Select All"};
}

// Qt's own texts follow the desktop's language; the window's own stay as they are. Qt reads
// the language once, as the program starts, so a row runs in a test process started in its
// language.
void TestForm1::contextMenusInTheDesktopLanguage()
{
    QFETCH(QByteArray, lang);
    QFETCH(QString, field);
    QFETCH(QStringList, items);

    // These variables take precedence over LANG in choosing the language of messages, so LANG has
    // effect only once they are removed.
    const QStringList overriding{"LANGUAGE", "LC_ALL", "LC_MESSAGES"};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const auto overridden = [&environment](const QString &name) {
        return environment.contains(name);
    };
    // Decides whether this process already has the row's language. The process started below has
    // LANG set and the other three removed, so it fails this condition and runs the test itself
    // without starting yet another.
    if (environment.value("LANG").toLatin1() != lang ||
        std::any_of(overriding.begin(), overriding.end(), overridden)) {
        for (const QString &name : overriding)
            environment.remove(name);
        environment.insert("LANG", QString::fromLatin1(lang));
        QProcess row;
        row.setProcessEnvironment(environment);
        row.setProcessChannelMode(QProcess::MergedChannels);
        row.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("%1:%2").arg(QTest::currentTestFunction(), QTest::currentDataTag())});
        QVERIFY(row.waitForFinished(60000));
        const QByteArray output = row.readAll();
        QVERIFY2(row.exitStatus() == QProcess::NormalExit && row.exitCode() == 0, output);
        // An exit code of 0 is not enough, since a skipped test gives it too; the line in the
        // output proves that the row ran and passed.
        QVERIFY2(output.contains("PASS   : TestForm1::contextMenusInTheDesktopLanguage("), output);
        return;
    }

    const QStringList ownTexts = windowTexts();
    // Must follow the reading of ownTexts and precede the new window, so that the two lists
    // compare a window made without Qt's translations with one made under them.
    translateQtTexts(); // as the program does before it makes the window
    form = std::make_unique<Form1>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCOMPARE(windowTexts(), ownTexts);

    auto *edit = child<QLineEdit>(field.toLatin1());
    edit->setFocus();
    const QPoint at = edit->rect().center();
    // Sent straight to the field, with the point both in its own coordinates and on the screen, so
    // the test does not depend on how the platform turns a right click into a menu.
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, edit->mapToGlobal(at));
    QCoreApplication::sendEvent(edit, &click);
    QMenu *menu = nullptr;
    // The inner parentheses hold an assignment, not a comparison: it is repeated until a popup
    // that is a QMenu is open, and leaves the menu in the variable.
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
    // Read before closing, because the line edit's menu is deleted when it closes. Comparing only
    // after that also keeps a failed check from leaving the popup open.
    const QStringList shown = itemsOf(menu);
    menu->close();
    QCOMPARE(shown, items);
}

// Provides main() with a QApplication. The moc output is included below because a class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
