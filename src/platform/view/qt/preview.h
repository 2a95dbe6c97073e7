// The print preview of report pages (SVG files, one per page): page by page, with zoom, and
// printing of all, a range or the current page. Internal to the Qt presenter; GUI thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/rt/presenter.h"

class QLabel;
class QPrinter;
class QScrollArea;
class QSpinBox;
class QAction;

namespace view::qt {

class PreviewWindow final : public QWidget {
 public:
  // `done` gets what was printed when the window is closed (or destroyed).
  PreviewWindow(QWidget* parent, QPrinter& printer, const rt::PreviewRequest& request,
                std::function<void(rt::PreviewResult)> done);
  ~PreviewWindow() override;

  int page() const { return page_; }  // 1-based
  int pages() const { return static_cast<int>(files_.size()); }
  double zoom() const { return zoom_; }
  const QPixmap& shownPage() const { return shown_; }

  void GoTo(int page);
  void ZoomBy(double factor);
  void FitWidth();
  void FitPage();
  // Prints pages `from`..`to` (1-based, inclusive) on the printer at once.
  bool PrintRange(int from, int to);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  enum class Fit { None, Width, Page };
  void Render();
  void AskPrint();
  QSizeF PageSize() const;
  // Tells the program where the window was left (the request's leftAt), once.
  void NotePlace();

  QPrinter& printer_;
  std::vector<std::string> files_;
  QString title_;
  bool allowZoom_;
  bool allowPrintCurrent_ = true;
  std::shared_ptr<std::optional<rt::PreviewPlace>> leftAt_;
  std::function<void(rt::PreviewResult)> done_;
  rt::PreviewResult result_;
  int page_ = 1;
  double zoom_ = 1.0;
  Fit fit_ = Fit::Width;
  QPixmap shown_;
  QScrollArea* scroll_ = nullptr;
  QLabel* canvas_ = nullptr;
  QSpinBox* pageBox_ = nullptr;
  QLabel* ofLabel_ = nullptr;
  bool printing_ = false;
};

}  // namespace view::qt
