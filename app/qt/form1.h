#pragma once

#include "announcement.h"
#include "check.h"

#include <QWidget>

#include <future>
#include <memory>

class QImage;
class QRect;
class QLineEdit;
class QPushButton;

namespace Ui {
class Form1;
}

// The program's one window: three rows of input field, button and result field.
class Form1 : public QWidget {
    Q_OBJECT

public:
    explicit Form1(QWidget *parent = nullptr);
    ~Form1() override;

private:
    void runCheck(checks::Parameter parameter, const QLineEdit *input, QLineEdit *result);
    void showError(const QString &message);
    void useFontThatFitsEveryText();
    void setCaptionsIntoFrameEdges();
    std::future<QImage> decodeBackground(std::future<QRect> shownSection) const;
    void showBackground(std::future<QImage> &decoding);

    std::unique_ptr<Ui::Form1> ui;
    VerdictAnnouncer verdictAnnouncer{this};
};
