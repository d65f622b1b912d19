#pragma once
// The window placement that TdqFormIni keeps, read from and applied to a Qt
// top-level widget.

#include "settings/dqFormIni.h"

#include <QWidget>

#include <string>

namespace app {

// Left and Top are the position of the window's frame (QWidget::pos, as
// QWidget::move sets it); Width and Height the window's size inside the frame
// (menu bar included), which is what QWidget::resize sets, so that a stored
// placement comes back unchanged whatever the window manager's frame is.
class WidgetPlacement : public settings::PlacementWindow {
  public:
    WidgetPlacement(QWidget& widget, std::string name) : widget_(widget), name_(std::move(name)) {}

    std::string Name() const override { return name_; }
    bool IsMaximized() const override { return widget_.windowState() & Qt::WindowMaximized; }
    void SetMaximized() override {
        widget_.setWindowState(widget_.windowState() | Qt::WindowMaximized);
    }
    int Left() const override { return widget_.pos().x(); }
    void SetLeft(int value) override { widget_.move(value, widget_.pos().y()); }
    int Top() const override { return widget_.pos().y(); }
    void SetTop(int value) override { widget_.move(widget_.pos().x(), value); }
    int Width() const override { return widget_.width(); }
    void SetWidth(int value) override { widget_.resize(value, widget_.height()); }
    int Height() const override { return widget_.height(); }
    void SetHeight(int value) override { widget_.resize(widget_.width(), value); }

  private:
    QWidget& widget_;
    std::string name_;
};

} // namespace app
