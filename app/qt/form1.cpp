#include "form1.h"

#include "dialog_font.h"
#include "font_fit.h"
#include "form1_description.h"
#include "photograph.h"
#include "platform.h"
#include "press.h"
#include "program_icon.h"

#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>
#include <QStyleFactory>

#include <mutex>

namespace {

QString toQString(std::u16string_view text)
{
    return QString(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size()));
}

std::u16string_view toView(const QString &text)
{
    return {reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size())};
}

QString toQString(std::string_view name)
{
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

// A frame that paints its own background before itself, so that the photograph shows only
// around the frames. An auto-filled frame would do the same, but Qt leaves auto-filled widgets
// out of the region their parent paints, and the photograph's region, cut by eight frames, would
// be drawn in slices on threads started for it.
class OpaqueFrame : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter(this).fillRect(rect(), palette().brush(backgroundRole()));
        QGroupBox::paintEvent(event);
    }
};

// One control of the window's description, made as the Qt widget of its kind.
QWidget *makeControl(const form1::Control &description, QWidget *container)
{
    QWidget *control = nullptr;
    switch (description.kind) {
    case form1::Kind::Picture:
        control = new Photograph(container);
        break;
    case form1::Kind::Label: {
        auto *label = new QLabel(container);
        label->setText(toQString(description.caption));
        control = label;
        break;
    }
    case form1::Kind::Frame: {
        auto *frame = new OpaqueFrame(container);
        frame->setTitle(toQString(description.caption));
        control = frame;
        break;
    }
    case form1::Kind::Button: {
        auto *button = new QPushButton(container);
        // The window has no default button: Enter runs nothing.
        button->setAutoDefault(false);
        button->setText(toQString(description.caption));
        control = button;
        break;
    }
    case form1::Kind::Field: {
        auto *field = new QLineEdit(container);
        if (description.readOnly)
            field->setReadOnly(true);
        else
            field->setCursor(QCursor(Qt::IBeamCursor));
        if (description.characterLimit > 0)
            field->setMaxLength(description.characterLimit);
        control = field;
        break;
    }
    }
    control->setObjectName(toQString(description.name));
    const form1::Rectangle &place = description.place;
    control->setGeometry(place.left, place.top, place.width, place.height);
    if (!description.accessibleName.empty())
        control->setAccessibleName(toQString(description.accessibleName));
    return control;
}

// Screen readers meet a plain top-level widget as a nameless filler; the window is a dialog
// and says so.
QAccessibleInterface *accessibleDialog(const QString &className, QObject *object)
{
    if (className == QLatin1String("Form1") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Dialog);
    return nullptr;
}

void announceAsDialog()
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(accessibleDialog); });
}

// The window manager draws a box's title beside its own buttons, in a font the program cannot
// know, and cuts the title short where the box is too narrow: openbox puts an icon and three
// buttons beside it. So the box is at least as wide as its title in the box's font, bold as
// title bars draw it, plus four buttons, each taken as two lines of text wide. The room goes
// into the first row with no height, so the box grows no taller.
void makeRoomForTitle(QMessageBox &box)
{
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    QFont titleFont = box.font();
    titleFont.setBold(true);
    const int buttonWidth = 2 * QFontMetrics(box.font()).height();
    const QMargins margins = grid->contentsMargins();
    const int room = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) +
                     4 * buttonWidth - margins.left() - margins.right();
    grid->addItem(new QSpacerItem(room, 0, QSizePolicy::Fixed, QSizePolicy::Fixed), 0, 0, 1,
                  grid->columnCount());
}

// Whether a font fits every text of the window, measured in the window's own pixels (which Qt
// scales to the screen) against the controls' sizes in the description, as they are made.
bool fitsEveryText(const QFont &font)
{
    struct Measures {
        QFontMetrics metrics;
        int textWidth(std::u16string_view text) const
        {
            return metrics.horizontalAdvance(toQString(text));
        }
        int lineHeight() const { return metrics.height(); }
        form1::Size size(const form1::Control &control) const
        {
            return {control.place.width, control.place.height};
        }
        int scaled(int pixels) const { return pixels; }
    };
    return form1::fitsEveryText<form1::VerdictRoom::WidthLessMargin>(Measures{QFontMetrics(font)});
}

} // namespace

Form1::Form1(QWidget *parent) : QWidget(parent)
{
    announceAsDialog();
    makeControls();
    // A fixed dialog frame with the window menu and a close button, nothing to minimise
    // or maximise with.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    useFontThatFitsEveryText();
    setCaptionsIntoFrameEdges();
    for (const form1::ParameterRow &row : form1::parameterRows)
        connect(control<QPushButton>(row.button), &QPushButton::clicked, this,
                [this, &row] { press(row); });

    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                    screen()->availableGeometry()));
    platform::keepOffTaskbar(this);
    firstInTabOrder->setFocus();
    picture->showForDensity();
}

Form1::~Form1() = default;

template <typename T> T *Form1::control(std::string_view name) const
{
    return findChild<T *>(toQString(name));
}

// The window and its controls from the description: the picture first, so that it lies under
// the rest, then the others in their stacking order, then the tab order.
void Form1::makeControls()
{
    setObjectName(toQString(form1::windowName));
    setFixedSize(form1::clientSize.width, form1::clientSize.height);
    setWindowIcon(programIcon());
    setWindowTitle(toQString(form1::title));

    picture = static_cast<Photograph *>(makeControl(form1::picture(), this));
    for (const form1::Control &description : form1::controls) {
        if (description.kind == form1::Kind::Picture)
            continue;
        QWidget *container = description.container == form1::windowName
                                 ? this
                                 : control<QWidget>(description.container);
        makeControl(description, container);
    }

    auto *title = control<QLabel>(form1::titleName);
    QPalette palette;
    const QColor white(form1::titleColour.red, form1::titleColour.green, form1::titleColour.blue);
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setBrush(group, QPalette::WindowText, white);
    title->setPalette(palette);
    // Every font setting of its own is fixed, so the dialog font changes only what is left.
    QFont titleFont;
    titleFont.setFamilies({toQString(form1::titleFace)});
    titleFont.setPointSize(form1::titlePoints);
    titleFont.setBold(true);
    titleFont.setItalic(false);
    titleFont.setUnderline(false);
    titleFont.setStrikeOut(false);
    title->setFont(titleFont);

    QWidget *previous = nullptr;
    for (const form1::Control *description : form1::focusOrder) {
        QWidget *next = control<QWidget>(description->name);
        if (previous)
            setTabOrder(previous, next);
        previous = next;
    }
    firstInTabOrder = control<QWidget>(form1::focusOrder.front()->name);
}

void Form1::press(const form1::ParameterRow &row)
{
    // Each box is modal and returns when it is closed, so the press goes on at once.
    struct Presenter {
        Form1 &form;
        std::u16string text(std::string_view field) const
        {
            return std::u16string(toView(form.control<QLineEdit>(field)->text()));
        }
        void showBox(std::u16string_view message, const form1::WhenClosed &whenClosed) const
        {
            form.showError(toQString(message));
            whenClosed();
        }
        void write(std::string_view field, std::u16string_view verdict) const
        {
            QLineEdit *result = form.control<QLineEdit>(field);
            result->setText(toQString(verdict));
            result->setCursorPosition(0);
        }
        void announce(std::string_view, std::u16string_view verdict) const
        {
            form.verdictAnnouncer.announce(toQString(verdict));
        }
    };
    Presenter presenter{*this};
    form1::press(row, presenter);
}

void Form1::showError(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, toQString(checks::errorBoxTitle), message,
                    QMessageBox::Ok, this);
    makeRoomForTitle(box);
    box.exec();
}

// Some desktop styles set a group frame's caption above its border; the window's frames
// carry the caption in the top edge itself, as the classic Windows style draws them.
void Form1::setCaptionsIntoFrameEdges()
{
    QStyle *classic = QStyleFactory::create(QStringLiteral("Windows"));
    if (!classic)
        return;
    classic->setParent(this);
    for (QGroupBox *frame : findChildren<QGroupBox *>())
        frame->setStyle(classic);
}

// The layout was drawn for a narrow eight-point dialog font. A wider desktop font would
// clip captions and verdicts, so then the window switches to a face with the same metrics
// as the one it was drawn for.
void Form1::useFontThatFitsEveryText()
{
    QLabel *title = control<QLabel>(form1::titleName);
    QFont titleFont = title->font();
    if (!fitsEveryText(font()))
        setFont(narrowDialogFont());
    // The title keeps its own size and weight whatever the dialog font is.
    titleFont.setFamilies(dialogFontFamilies());
    title->setFont(titleFont);
}
