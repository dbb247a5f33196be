#include "form1.h"

#include "dialog_font.h"
#include "parameters.h"
#include "platform.h"
#include "ui_form1.h"

#include <QAccessibleWidget>
#include <QImageReader>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>

#include <cstdlib>
#include <future>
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

// Room a control keeps beside its text: frame, margins and the caption's indent.
constexpr int lineEditPadding = 8;
constexpr int buttonPadding = 8;
constexpr int groupBoxCaptionPadding = 16;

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

// The photograph at the density of a screen: its stored copy for that density, with only the
// section that the window shows decoded, in a picture of the photograph's full size. The rest
// of the picture is blank and never drawn, so its memory is never touched either. A null
// image where the stored copy cannot be read. The shown section (in the window's pixels) comes
// once the form is set up; the decoder is loaded and the header read meanwhile.
QImage decodeShownSection(const QString &path, std::future<QRect> shownSection, int density)
{
    QImageReader reader(path);
    const QSize size = reader.size();
    const QRect shown = shownSection.get();
    const QRect section =
        QRect(shown.topLeft() * density, shown.size() * density) & QRect(QPoint(), size);
    if (section.isEmpty())
        return reader.read();
    constexpr int bytesPerPixel = 4;
    const qsizetype bytesPerLine = qsizetype(size.width()) * bytesPerPixel;
    // Zeroed by the system, page by page as they are first touched.
    auto *bits = static_cast<uchar *>(std::calloc(size_t(size.height()), size_t(bytesPerLine)));
    if (!bits)
        return {};
    QImage picture(bits, size.width(), size.height(), bytesPerLine, QImage::Format_RGB32, std::free,
                   bits);
    // The reader decodes into an image of the section's size and format when it is given
    // one: this one lies over the section of the picture.
    uchar *sectionBits = bits + section.y() * bytesPerLine + section.x() * bytesPerPixel;
    QImage part(sectionBits, section.width(), section.height(), bytesPerLine, QImage::Format_RGB32);
    reader.setClipRect(section);
    if (!reader.read(&part))
        return {};
    if (part.constBits() != sectionBits)
        QPainter(&picture).drawImage(section.topLeft(), part);
    picture.setDevicePixelRatio(density);
    return picture;
}

} // namespace

Form1::Form1(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::Form1>())
{
    announceAsDialog();
    // The photograph decodes on another thread while the window is set up.
    std::promise<QRect> shownSection;
    std::future<QImage> background = decodeBackground(shownSection.get_future());
    ui->setupUi(this);
    // The section of Image1 that the window's client area shows.
    shownSection.set_value(QRect(-ui->Image1->pos(), size()) & ui->Image1->rect());
    // A fixed dialog frame with the window menu and a close button, nothing to minimise
    // or maximise with.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    useFontThatFitsEveryText();
    setCaptionsIntoFrameEdges();
    const struct {
        checks::Parameter parameter;
        QPushButton *button;
        QLineEdit *input;
        QLineEdit *result;
    } rows[] = {
        {checks::Parameter::Oxygen, ui->Command1, ui->Text1, ui->Text4},
        {checks::Parameter::Nitrates, ui->Command2, ui->Text2, ui->Text5},
        {checks::Parameter::Ph, ui->Command3, ui->Text3, ui->Text6},
    };
    for (const auto &row : rows) {
        connect(row.button, &QPushButton::clicked, this,
                [this, row] { runCheck(row.parameter, row.input, row.result); });
    }

    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                    screen()->availableGeometry()));
    platform::keepOffTaskbar(this);
    ui->Text1->setFocus();
    showBackground(background);
}

Form1::~Form1() = default;

void Form1::runCheck(checks::Parameter parameter, const QLineEdit *input, QLineEdit *result)
{
    const checks::Outcome outcome = checks::check(parameter, toView(input->text()));
    for (const std::u16string &message : outcome.messages)
        showError(toQString(message));
    if (outcome.verdict) {
        result->setText(toQString(*outcome.verdict));
        // Show the verdict from its first letter even where the field is narrower than it.
        result->setCursorPosition(0);
        verdictAnnouncer.announce(result->text());
    }
}

void Form1::showError(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, toQString(checks::errorBoxTitle), message,
                    QMessageBox::Ok, this);
    box.exec();
}

// The photograph for this screen's density, decoded on another thread. Where the density has
// no stored copy of its own, nothing is started and showBackground() scales one.
std::future<QImage> Form1::decodeBackground(std::future<QRect> shownSection) const
{
    const qreal density = devicePixelRatioF();
    if (density > 1.0 && density != 2.0)
        return {};
    const int copy = density > 1.0 ? 2 : 1;
    const QString path =
        copy == 1 ? QStringLiteral(":/background.jpg") : QStringLiteral(":/background@2x.jpg");
    // Where no thread can be started, the decoding runs when its result is asked for.
    return std::async(std::launch::async | std::launch::deferred, decodeShownSection, path,
                      std::move(shownSection), copy);
}

void Form1::showBackground(std::future<QImage> &decoding)
{
    QImage decoded = decoding.valid() ? decoding.get() : QImage();
    if (!decoded.isNull()) {
        // Moved, so that the pixmap takes over the picture's memory instead of a copy.
        ui->Image1->setPixmap(QPixmap::fromImage(std::move(decoded)));
        return;
    }
    // On a dense screen the photograph comes from its copy at twice the size, so it stays
    // sharp; QIcon picks that copy for the screen's density and scales it where needed.
    ui->Image1->setPixmap(
        QIcon(QStringLiteral(":/background.jpg")).pixmap(ui->Image1->size(), devicePixelRatioF()));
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
    const auto fitsEveryText = [this](const QFont &font) {
        const QFontMetrics metrics(font);
        const auto fits = [&metrics](const QString &text, int room) {
            return metrics.horizontalAdvance(text) <= room;
        };
        for (const QGroupBox *frame : findChildren<QGroupBox *>()) {
            if (!fits(frame->title(), frame->width() - groupBoxCaptionPadding))
                return false;
        }
        for (const QPushButton *button : findChildren<QPushButton *>()) {
            if (!fits(button->text(), button->width() - buttonPadding))
                return false;
        }
        for (const QLineEdit *result : {ui->Text4, ui->Text5, ui->Text6}) {
            for (std::u16string_view verdict : checks::verdictTexts) {
                if (!fits(toQString(verdict), result->width() - lineEditPadding))
                    return false;
            }
        }
        return metrics.height() <= ui->Text1->height() - lineEditPadding;
    };

    const QFont titleFont = ui->Label1->font();
    if (!fitsEveryText(font()))
        setFont(narrowDialogFont());
    // The title keeps its own size and weight whatever the dialog font is.
    QFont title = titleFont;
    title.setFamilies(dialogFontFamilies());
    ui->Label1->setFont(title);
}
