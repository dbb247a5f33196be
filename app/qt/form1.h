#pragma once

#include "announcement.h"

#include <QWidget>

#include <string_view>

class Photograph;
namespace form1 {
struct ParameterRow;
}

// The program's one window: three rows of input field, button and result field, made from
// the window's description (form1_description.h).
class Form1 : public QWidget {
    Q_OBJECT

public:
    explicit Form1(QWidget *parent = nullptr);
    ~Form1() override;

private:
    void makeControls();
    template <typename T> T *control(std::string_view name) const;
    void press(const form1::ParameterRow &row);
    void showError(const QString &message);
    void useFontThatFitsEveryText();
    void setCaptionsIntoFrameEdges();

    Photograph *picture = nullptr;      // under every other control
    QWidget *firstInTabOrder = nullptr; // has the focus when the window opens
    VerdictAnnouncer verdictAnnouncer{this};
};
