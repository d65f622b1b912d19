#pragma once
// The window placement that TdqFormIni keeps, read from and applied to a Qt
// top-level widget.

#include "platform/screenfit.h"
#include "settings/dqFormIni.h"

#include <QWidget>

#include <algorithm>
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
    // Values from the settings file may be anything: each is kept within
    // what arithmetic on window geometry can take; FitOnScreen then brings
    // the whole placement onto the screen.
    void SetLeft(int value) override {
        widget_.move(platform::ClampCoordinate(value), widget_.pos().y());
    }
    int Top() const override { return widget_.pos().y(); }
    void SetTop(int value) override {
        widget_.move(widget_.pos().x(), platform::ClampCoordinate(value));
    }
    int Width() const override { return widget_.width(); }
    void SetWidth(int value) override {
        widget_.resize(std::max(1, platform::ClampCoordinate(value)), widget_.height());
    }
    int Height() const override { return widget_.height(); }
    void SetHeight(int value) override {
        widget_.resize(widget_.width(), std::max(1, platform::ClampCoordinate(value)));
    }

  private:
    QWidget& widget_;
    std::string name_;
};

} // namespace app
