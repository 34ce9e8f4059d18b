// The gallery's window: every control of the library in each of its
// states, with a caption under each. Controls whose state needs the mouse
// (hovered, pressed) are held in that look for display; the others are
// live, and every Click they raise shows in the status line.
#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace gallery {

class GalleryWindow : public QWidget {
  Q_OBJECT

 public:
  explicit GalleryWindow(QWidget* parent = nullptr);

  // The status line's text (the last event raised).
  QString Status() const;

 protected:
  // The focus goes to the button that shows the focus mark.
  void showEvent(QShowEvent* event) override;

 private:
  void AddShapes();
  void AddButtons();
  void AddBars();
  void AddToolTips();
  // A titled section; returns the grid its cells go into.
  QGridLayout* Section(const QString& title);
  // Places `control` (at `size`) with `caption` under it in cell (row, column).
  void Place(QGridLayout* grid, int row, int column, QWidget* control, QSize size,
             const QString& caption);
  void Report(const QString& event);

  QVBoxLayout* main_ = nullptr;
  QLabel* status_ = nullptr;
  QWidget* focused_ = nullptr;
};

}  // namespace gallery
