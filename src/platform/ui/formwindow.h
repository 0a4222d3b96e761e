#pragma once
// The top-level Qt window behind a TForm: it reports closing, resizing, showing
// and minimising back to its form instead of acting on its own.

#include <QWidget>

class TForm;

// Marks the push button that Esc presses in its form (a button with Cancel set).
inline constexpr char kCancelButtonProperty[] = "qortCancelButton";

class FormWindow : public QWidget
{
    Q_OBJECT
public:
    explicit FormWindow(TForm *form);

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    TForm *m_form;
};
