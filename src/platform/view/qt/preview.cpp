/*
 * Shows the SVG pages of a report one at a time in a window and prints them on the caller's
 * QPrinter. Page turns, zoom steps, changes of fit and, while a fit is on, resizes go through
 * Render, which works out zoom_ and replaces the picture. Printing passes from a dialog to a job
 * that runs on after AskPrint has returned; printing_ stays set all that time and blocks closing
 * and a second dialog. The counts gather in result_, which done_ receives once, from closeEvent or
 * else from the destructor.
 */
#include "platform/view/qt/preview.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QSvgRenderer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/view/qt/dialogs.h"

namespace view::qt {

namespace {

constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 6.0;
constexpr int kPad = 16;  // grey around the page

}  // namespace

// The printer is kept by reference and must outlive the window; the page file names are copied.
PreviewWindow::PreviewWindow(QWidget* parent, QPrinter& printer, const rt::PreviewRequest& request,
                             std::function<void(rt::PreviewResult)> done)
    : QWidget(parent, Qt::Window), printer_(printer), files_(request.pageFiles),
      title_(QString::fromStdString(request.title)), allowZoom_(request.allowZoom),
      allowPrintCurrent_(request.allowPrintCurrent), leftAt_(request.leftAt), done_(std::move(done)) {
  setObjectName(QStringLiteral("brulvekPreview"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(title_.isEmpty() ? QStringLiteral("Vista previa") : title_);

  auto* bar = new QToolBar(this);
  bar->setMovable(false);
  QStyle* st = style();
  auto add = [&](QStyle::StandardPixmap icon, const QString& name, const QString& tip, auto&& slot) {
    QAction* a = bar->addAction(st->standardIcon(icon), tip);
    a->setObjectName(name);
    a->setToolTip(tip);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  add(QStyle::SP_MediaSkipBackward, QStringLiteral("first"), QStringLiteral("Primera página"), [this] { GoTo(1); });
  add(QStyle::SP_MediaSeekBackward, QStringLiteral("previous"), QStringLiteral("Página anterior"),
      [this] { GoTo(page_ - 1); });
  pageBox_ = new QSpinBox(bar);
  pageBox_->setObjectName(QStringLiteral("page"));
  pageBox_->setRange(1, std::max(1, pages()));
  bar->addWidget(pageBox_);
  ofLabel_ = new QLabel(QStringLiteral(" de %1 ").arg(pages()), bar);
  bar->addWidget(ofLabel_);
  // Connected only after setRange, which moves the box from its default 0 to 1: the signal would
  // otherwise reach GoTo while canvas_ and scroll_ are still null.
  connect(pageBox_, &QSpinBox::valueChanged, this, [this](int p) { GoTo(p); });
  add(QStyle::SP_MediaSeekForward, QStringLiteral("next"), QStringLiteral("Página siguiente"),
      [this] { GoTo(page_ + 1); });
  add(QStyle::SP_MediaSkipForward, QStringLiteral("last"), QStringLiteral("Última página"), [this] { GoTo(pages()); });
  if (allowZoom_) {
    bar->addSeparator();
    QAction* out = bar->addAction(QStringLiteral("\u2212"), this, [this] { ZoomBy(1 / 1.25); });
    out->setObjectName(QStringLiteral("zoomOut"));
    out->setToolTip(QStringLiteral("Alejar"));
    QAction* in = bar->addAction(QStringLiteral("+"), this, [this] { ZoomBy(1.25); });
    in->setObjectName(QStringLiteral("zoomIn"));
    in->setToolTip(QStringLiteral("Acercar"));
    QAction* width = bar->addAction(QStringLiteral("Ancho"), this, [this] { FitWidth(); });
    width->setObjectName(QStringLiteral("fitWidth"));
    width->setToolTip(QStringLiteral("Ancho de página"));
    QAction* whole = bar->addAction(QStringLiteral("Página"), this, [this] { FitPage(); });
    whole->setObjectName(QStringLiteral("fitPage"));
    whole->setToolTip(QStringLiteral("Página completa"));
  }
  bar->addSeparator();
  QAction* print = bar->addAction(QStringLiteral("Imprimir..."), this, [this] { AskPrint(); });
  print->setObjectName(QStringLiteral("print"));
  QAction* close = bar->addAction(QStringLiteral("Cerrar"), this, [this] { this->close(); });
  close->setObjectName(QStringLiteral("close"));
  close->setIcon(st->standardIcon(QStyle::SP_DialogCloseButton));

  canvas_ = new QLabel;
  canvas_->setAlignment(Qt::AlignCenter);
  canvas_->setContentsMargins(kPad, kPad, kPad, kPad);
  scroll_ = new QScrollArea(this);
  scroll_->setBackgroundRole(QPalette::Dark);
  scroll_->setAlignment(Qt::AlignCenter);
  scroll_->setWidget(canvas_);
  scroll_->setWidgetResizable(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(scroll_, 1);
  // The page keys turn pages wherever the focus is (the page box and the scroll area would take
  // them for themselves), and the page has the focus from the start, so that the zoom keys work.
  pageBox_->installEventFilter(this);
  scroll_->installEventFilter(this);
  setFocusProxy(scroll_);
  scroll_->setFocus();

  QRect area = parent ? parent->window()->geometry() : QRect();
  if (area.isEmpty())
    if (QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
  resize(std::max(480, area.width() * 4 / 5), std::max(400, area.height() * 4 / 5));
  move(area.center() - QPoint(width() / 2, height() / 2));
  // The place the program kept from the last preview, when it still lies on a screen.
  if (request.place && request.place->rect.width > 0 && request.place->rect.height > 0) {
    const rt::Rect& r = request.place->rect;
    const QRect kept(r.x, r.y, std::max(320, r.width), std::max(240, r.height));
    // Only the centre has to lie on a screen, so a window partly off the edge comes back where it
    // was. The maximised state is taken over in either case.
    if (QGuiApplication::screenAt(kept.center())) setGeometry(kept);
    if (request.place->maximized) setWindowState(windowState() | Qt::WindowMaximized);
  }
  // A percentage: 150 becomes 1.5 and 900 is cut to 6.0. The fit goes off, or Render would
  // overwrite the value; zero or less leaves the fit to width.
  if (request.zoom > 0) {
    fit_ = Fit::None;
    zoom_ = std::clamp(request.zoom / 100.0, kMinZoom, kMaxZoom);
  }
  Render();
}

// Runs from closeEvent and again from the destructor; dropping leftAt_ makes the second call do
// nothing. A maximised window reports the geometry it would return to when restored.
void PreviewWindow::NotePlace() {
  if (!leftAt_) return;
  const QRect g = isMaximized() ? normalGeometry() : geometry();
  *leftAt_ = rt::PreviewPlace{rt::Rect{g.x(), g.y(), g.width(), g.height()}, isMaximized()};
  leftAt_.reset();
}

// Answers for a window deleted without being closed, for instance along with its parent. done_ is
// emptied before the call so that it cannot be called twice.
PreviewWindow::~PreviewWindow() {
  NotePlace();
  if (done_) {
    auto done = std::move(done_);
    done_ = nullptr;
    done(result_);
  }
}

// Empty for a page number out of range or a file that does not parse. Render relies on this before
// it indexes files_: with no pages, page_ is 1 and pages() is 0.
QSizeF PreviewWindow::PageSize() const {
  if (page_ < 1 || page_ > pages()) return {};
  QSvgRenderer renderer(QString::fromStdString(files_[static_cast<std::size_t>(page_ - 1)]));
  if (!renderer.isValid()) return {};
  return renderer.defaultSize();
}

// With 5 pages, 0 shows page 1 and 9 shows page 5. The current page is drawn again only when
// shown_ is null, as after a failed attempt.
void PreviewWindow::GoTo(int page) {
  page = std::clamp(page, 1, std::max(1, pages()));
  if (page == page_ && !shown_.isNull()) return;
  page_ = page;
  // page_ must be set first: setValue emits valueChanged, which calls GoTo again, and with a
  // picture up that inner call returns at once because the page already matches.
  if (pageBox_->value() != page_) pageBox_->setValue(page_);
  Render();
  scroll_->verticalScrollBar()->setValue(0);
}

// Starts from the zoom Render last used, fitted or not: a page fitted at 0.8 goes to 1.0. Turning
// the fit off keeps the next resize from undoing the step.
void PreviewWindow::ZoomBy(double factor) {
  if (!allowZoom_) return;
  fit_ = Fit::None;
  zoom_ = std::clamp(zoom_ * factor, kMinZoom, kMaxZoom);
  Render();
}

void PreviewWindow::FitWidth() {
  fit_ = Fit::Width;
  Render();
}

void PreviewWindow::FitPage() {
  fit_ = Fit::Page;
  Render();
}

void PreviewWindow::Render() {
  const QSizeF natural = PageSize();
  if (natural.isEmpty()) {
    shown_ = QPixmap();
    canvas_->setPixmap(QPixmap());
    canvas_->setText(pages() == 0 ? QStringLiteral("No hay páginas.")
                                  : QStringLiteral("No se puede mostrar la página %1.").arg(page_));
    canvas_->adjustSize();
    return;
  }
  // Room for the page when no scroll bar is shown; a page fitted to the width that comes out
  // taller than that needs the vertical scroll bar beside it.
  QSize room = scroll_->maximumViewportSize() - QSize(2 * kPad + 4, 2 * kPad + 4);
  // A page of 600 by 800 in a room of 900 by 700 would be 1200 high at full width, so a scroll bar
  // of, say, 15 is taken off and the zoom becomes 885 / 600 = 1.475.
  if (fit_ == Fit::Width && room.width() > 0 && natural.height() * room.width() / natural.width() > room.height())
    room.rwidth() -= scroll_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_->verticalScrollBar());
  if (fit_ == Fit::Width && room.width() > 0) zoom_ = room.width() / natural.width();
  // The tighter side decides: for the same page and room, min(900 / 600, 700 / 800) = 0.875.
  if (fit_ == Fit::Page && room.width() > 0 && room.height() > 0)
    zoom_ = std::min(room.width() / natural.width(), room.height() / natural.height());
  zoom_ = std::clamp(zoom_, kMinZoom, kMaxZoom);
  const qreal ratio = devicePixelRatioF();
  const QSize size = (natural * zoom_).toSize().expandedTo(QSize(1, 1));
  // Made in device pixels and then tagged with the ratio, so the painter works in logical units:
  // 600 by 800 at ratio 2 has 1200 by 1600 pixels.
  QPixmap pixmap(size * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::white);
  {
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QSvgRenderer renderer(QString::fromStdString(files_[static_cast<std::size_t>(page_ - 1)]));
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawRect(QRect(QPoint(0, 0), size - QSize(1, 1)));
  }
  shown_ = pixmap;
  // A QLabel holds text or a pixmap and setting one drops the other, so the pixmap comes last.
  canvas_->setText(QString());
  canvas_->setPixmap(pixmap);
  canvas_->adjustSize();
}

// Pages turn into indexes (2 to 4 becomes 1 to 3), and the count is clipped to the report: 0 to 99
// of 5 pages adds 5. Only successful runs count, and they add up.
bool PreviewWindow::PrintRange(int from, int to) {
  const bool ok = RenderPages(printer_, files_, title_, from - 1, to - 1);
  if (ok) {
    result_.printed = true;
    result_.pagesPrinted += std::min(to, pages()) - std::max(from, 1) + 1;
  }
  return ok;
}

// Returns once the dialog is shown; the finished handler does the rest. Every way out of it has to
// clear printing_, or the window could no longer be closed.
void PreviewWindow::AskPrint() {
  if (printing_ || pages() == 0) return;
  printing_ = true;
  auto* dialog = new QPrintDialog(&printer_, this);
  dialog->setObjectName(QStringLiteral("brulvekPrintDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::NonModal);
  dialog->setMinMax(1, pages());
  dialog->setOption(QAbstractPrintDialog::PrintPageRange, true);
  dialog->setOption(QAbstractPrintDialog::PrintCurrentPage, allowPrintCurrent_);
  setEnabled(false);
  connect(dialog, &QDialog::finished, this, [this](int result) {
    if (result != QDialog::Accepted) {
      setEnabled(true);
      printing_ = false;
      return;
    }
    int from = 1, to = pages();
    switch (printer_.printRange()) {
      case QPrinter::PageRange: from = printer_.fromPage(), to = printer_.toPage(); break;
      case QPrinter::CurrentPage: from = to = page_; break;
      default: break;
    }
    // Page by page between the screen's other work; the preview stays disabled meanwhile.
    QPointer<PreviewWindow> self(this);
    // The job may end after the window is gone, so its callback reaches the window through self
    // alone. A failed job leaves result_ as it was.
    StartPrintJob(this, printer_, files_, title_, from - 1, to - 1, [self, from, to](bool ok) {
      if (!self) return;
      self->setEnabled(true);
      self->printing_ = false;
      if (ok) {
        self->result_.printed = true;
        self->result_.pagesPrinted += std::min(to, self->pages()) - std::max(from, 1) + 1;
      }
    });
  });
  dialog->show();
}

// Refused while the dialog or a job is up, so that done_ does not report before the pages are
// counted. An accepted close deletes the window, because of WA_DeleteOnClose.
void PreviewWindow::closeEvent(QCloseEvent* event) {
  if (printing_) {
    event->ignore();
    return;
  }
  event->accept();
  NotePlace();
  if (done_) {
    auto done = std::move(done_);
    done_ = nullptr;
    done(result_);
  }
}

// Only unmodified keys are taken over, and the page box keeps Home and End for moving within the
// number. Returning true stops the widget from acting on the key too.
bool PreviewWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && (watched == pageBox_ || watched == scroll_)) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool pageKey = key->key() == Qt::Key_PageDown || key->key() == Qt::Key_PageUp;
    const bool endKey = key->key() == Qt::Key_Home || key->key() == Qt::Key_End;
    if (key->modifiers() == Qt::NoModifier && (pageKey || (endKey && watched == scroll_))) {
      keyPressEvent(key);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void PreviewWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_PageDown: GoTo(page_ + 1); return;
    case Qt::Key_PageUp: GoTo(page_ - 1); return;
    case Qt::Key_Home: GoTo(1); return;
    case Qt::Key_End: GoTo(pages()); return;
    case Qt::Key_Plus: ZoomBy(1.25); return;
    case Qt::Key_Minus: ZoomBy(1 / 1.25); return;
    case Qt::Key_Escape: close(); return;
    default: QWidget::keyPressEvent(event);
  }
}

// A fixed zoom does not depend on the window size, so only the fits draw again.
void PreviewWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (fit_ != Fit::None) Render();
}

}  // namespace view::qt
