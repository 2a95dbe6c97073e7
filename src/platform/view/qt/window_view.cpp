#include "platform/view/qt/window_view.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/rt/keys.h"
#include "platform/view/qt/adapters.h"
#include "platform/view/qt/artwork.h"
#include "platform/view/qt/controls.h"
#include "platform/view/qt/input_filter.h"
#include "platform/view/qt/keymap.h"
#include "platform/view/qt/qt_presenter.h"

namespace view::qt {

namespace {

using rt::ControlKind;

QString Q(const std::string& s) { return QString::fromStdString(s); }

constexpr int kMargin = 4;  // dialog units around the controls of a window of natural size

}  // namespace

WindowView::WindowView(QtPresenter& presenter, const rt::WindowSnapshot& snapshot)
    : presenter_(presenter), snap_(snapshot) {
  adapters_.resize(snap_.controls.size());
  font_ = FontFor(snap_.window.font, QApplication::font());
  dlu_ = Dlu::ForFont(font_);
  geometryTimer_.setSingleShot(true);
  geometryTimer_.setInterval(60);
  connect(&geometryTimer_, &QTimer::timeout, this, &WindowView::ReportGeometry);

  BuildTop();
  ++applying_;
  // Containers first, so that what they hold finds them whatever its number.
  const int n = count();
  for (int c = 1; c <= n; ++c) {
    const auto k = snap_.controls[static_cast<std::size_t>(c - 1)].kind;
    if (k == ControlKind::MenuBar || k == ControlKind::Toolbar || k == ControlKind::Sheet) CreateControl(c);
  }
  for (int c = 1; c <= n; ++c)
    if (snap_.controls[static_cast<std::size_t>(c - 1)].kind == ControlKind::Menu) CreateControl(c);
  for (int c = 1; c <= n; ++c) {
    const auto k = snap_.controls[static_cast<std::size_t>(c - 1)].kind;
    if (k != ControlKind::MenuBar && k != ControlKind::Toolbar && k != ControlKind::Sheet && k != ControlKind::Menu)
      CreateControl(c);
  }
  // A prompt's mnemonic gives the focus to the control after it.
  for (int c = 1; c <= n; ++c) {
    if (snap_.controls[static_cast<std::size_t>(c - 1)].kind != ControlKind::Prompt) continue;
    for (int d = c + 1; d <= n; ++d) {
      if (!rt::IsFocusable(snap_.controls[static_cast<std::size_t>(d - 1)].kind)) continue;
      if (QWidget* buddy = focusTarget(d))
        if (QLabel* label = adapter(c) ? adapter(c)->label() : nullptr) label->setBuddy(buddy);
      break;
    }
  }
  // Sheets, groups and boxes lie beneath what they frame.
  for (int c = n; c >= 1; --c) {
    const auto k = snap_.controls[static_cast<std::size_t>(c - 1)].kind;
    QWidget* w = widget(c);
    if (w && (k == ControlKind::Sheet || k == ControlKind::Group || k == ControlKind::Box)) w->lower();
  }
  ApplyWindow(nullptr);
  for (int c = 1; c <= n; ++c) ApplyControl(c, nullptr, snap_.controls[static_cast<std::size_t>(c - 1)]);
  RefreshStates();
  ApplyGeometry(true);
  --applying_;
  knownFocus_ = snap_.window.focus;
}

WindowView::~WindowView() { Dispose(); }

const rt::ControlState* WindowView::control(int c) const {
  if (c < 1 || c > count()) return nullptr;
  return &snap_.controls[static_cast<std::size_t>(c - 1)];
}


QWidget* WindowView::top() const { return top_; }
QWidget* WindowView::client() const { return client_; }
QMdiArea* WindowView::mdiArea() const { return mdi_; }
QMdiSubWindow* WindowView::subWindow() const { return sub_; }
QMainWindow* WindowView::mainWindow() const { return main_; }

QWidget* WindowView::widget(int c) const {
  const ControlAdapter* a = top_ ? adapter(c) : nullptr;
  return a ? a->widget() : nullptr;
}

QWidget* WindowView::focusTarget(int c) const {
  const ControlAdapter* a = top_ ? adapter(c) : nullptr;
  return a ? a->focusTarget() : nullptr;
}

QAction* WindowView::action(int c) const {
  const ControlAdapter* a = top_ ? adapter(c) : nullptr;
  return a ? a->action() : nullptr;
}

bool WindowView::InClient(const QWidget* w) const {
  if (!client_ || !w) return false;
  return w == client_ || client_->isAncestorOf(w) || (body_ && w == body_ && !sub_ && !main_);
}

bool WindowView::IsActive() const {
  if (!top_) return false;
  if (sub_) {
    QMdiArea* area = sub_->mdiArea();
    return area && area->activeSubWindow() == sub_;
  }
  return top_->isActiveWindow();
}

// ---------------------------------------------------------------------------------------------
// Building

void WindowView::BuildTop() {
  const rt::WindowKind kind = snap_.window.kind;
  if (kind == rt::WindowKind::Frame) {
    main_ = new QMainWindow;
    main_->setContextMenuPolicy(Qt::PreventContextMenu);  // the toolbar cannot be hidden away
    mdi_ = new QMdiArea(main_);
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    main_->setCentralWidget(mdi_);
    main_->statusBar()->setSizeGripEnabled(true);
    client_ = mdi_;
    top_ = main_;
    connect(mdi_, &QMdiArea::subWindowActivated, this,
            [this](QMdiSubWindow* sub) { presenter_.SubWindowActivated(sub); });
  } else {
    WindowView* frame = presenter_.FrameView();
    if (kind == rt::WindowKind::MdiChild && frame && frame->mdiArea()) {
      body_ = new QWidget;
      sub_ = new QMdiSubWindow;
      sub_->setWidget(body_);
      sub_->setOption(QMdiSubWindow::RubberBandResize, false);
      frame->mdiArea()->addSubWindow(sub_);
      top_ = sub_;
    } else {
      QWidget* parent = nullptr;
      Qt::WindowFlags flags = Qt::Window;
      if (kind == rt::WindowKind::Dialog) {
        parent = presenter_.DialogParent(snap_.window.over);
        flags = Qt::Dialog;
      } else if (kind == rt::WindowKind::Splash) {
        parent = presenter_.DialogParent(0);
        flags = Qt::Window | Qt::FramelessWindowHint;
      }
      if (kind == rt::WindowKind::Splash) {
        // Without a caption the window still needs an edge against what lies behind it.
        auto* edged = new QFrame(parent, flags);
        edged->setFrameStyle(QFrame::Box | QFrame::Plain);
        body_ = edged;
      } else {
        body_ = new QWidget(parent, flags);
      }
      top_ = body_;
    }
    auto* layout = new QVBoxLayout(body_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    client_ = new QWidget(body_);
    layout->addWidget(client_, 1);
  }
  top_->setProperty(kWindowProperty, QVariant::fromValue<qulonglong>(snap_.window.id));
  top_->setObjectName(Q(snap_.window.procedure));
  top_->setFont(font_);
  top_->installEventFilter(this);
}

// ---------------------------------------------------------------------------------------------
// Applying the model's state (the controls' part is in window_controls.cpp)

void WindowView::Apply(const rt::WindowUpdate& update) {
  if (!top_ || disposed_) return;
  ++applying_;
  const rt::WindowProps old = snap_.window;
  snap_.window = update.window;
  snap_.version = update.version;
  ApplyWindow(&old);
  for (const rt::ControlState& now : update.controls) {
    if (now.number < 1 || now.number > count()) continue;
    rt::ControlState& slot = snap_.controls[static_cast<std::size_t>(now.number - 1)];
    const rt::ControlState before = std::move(slot);
    slot = now;
    ApplyControl(now.number, &before, slot);
  }
  RefreshStates();
  --applying_;
  // A focus the model moves itself is given to the widget; one that only follows the user's
  // click (already reported) is left alone, so the caret stays where the user put it.
  const bool released = old.held && !snap_.window.held;
  const bool moved = old.focus != snap_.window.focus && snap_.window.focus != knownFocus_;
  if (moved || released) {
    knownFocus_ = snap_.window.focus;
    ApplyFocus();
  } else if (old.focus != snap_.window.focus) {
    knownFocus_ = snap_.window.focus;
  }
}

void WindowView::Resync(const rt::WindowSnapshot& snapshot) {
  rt::WindowUpdate update;
  update.window = snapshot.window;
  update.controls = snapshot.controls;
  update.version = snapshot.version;
  Apply(update);
}

void WindowView::ApplyWindow(const rt::WindowProps* old) {
  const rt::WindowProps& p = snap_.window;
  auto changed = [&](auto member) { return !old || old->*member != p.*member; };
  if (changed(&rt::WindowProps::caption)) {
    top_->setWindowTitle(Q(p.caption));
  }
  if (changed(&rt::WindowProps::icon)) {
    const QIcon icon = IconFor(p.icon);
    // A window without an icon of its own shows the program's (an explicitly empty icon would
    // make Qt draw its own logo in an MDI child's title bar).
    if (!icon.isNull())
      top_->setWindowIcon(icon);
    else if (old)
      top_->setWindowIcon(top_->parentWidget() ? top_->parentWidget()->windowIcon() : QApplication::windowIcon());
    // The frame's icon is the program's, unless the program named one of its own
    // (rt::SetApplicationIcon): windows without one of their own show it.
    if (main_ && !icon.isNull() && rt::ApplicationIcon().empty()) QApplication::setWindowIcon(icon);
  }
  if (changed(&rt::WindowProps::wallpaper) && mdi_) {
    const QPixmap picture = ImageFor(p.wallpaper);
    mdi_->setBackground(picture.isNull() ? QBrush(QColor(0xA0, 0xA8, 0xB4)) : QBrush(picture));
  }
  if (changed(&rt::WindowProps::cursor)) {
    // Over the whole window, its controls included, while the program is busy.
    if (p.cursor == rt::Cursor::Wait) top_->setCursor(Qt::WaitCursor);
    else top_->unsetCursor();
  }
  bool geometry = changed(&rt::WindowProps::rect) || changed(&rt::WindowProps::resizable) ||
                  changed(&rt::WindowProps::minWidth) || changed(&rt::WindowProps::minHeight);
  if (old && changed(&rt::WindowProps::font)) {
    font_ = FontFor(p.font, QApplication::font());
    dlu_ = Dlu::ForFont(font_);
    top_->setFont(font_);
    for (int c = 1; c <= count(); ++c) ApplyRect(c);
    geometry = true;
  }
  if (old && geometry) ApplyGeometry(false);
  if (old && changed(&rt::WindowProps::show)) ApplyShow();
}

QSize WindowView::NaturalClientSize() const {
  if (main_) return dlu_.ToPx(QSize(420, 300));
  int right = 0, bottom = 0;
  for (int c = 1; c <= count(); ++c) {
    const ControlAdapter* a = adapter(c);
    if (!a || !a->placed() || !a->widget()) continue;
    const QRect g = a->widget()->geometry();
    right = std::max(right, g.right() + 1);
    bottom = std::max(bottom, g.bottom() + 1);
  }
  if (right == 0 && bottom == 0) return dlu_.ToPx(QSize(160, 80));
  return QSize(right + dlu_.ToPxX(kMargin), bottom + dlu_.ToPxY(kMargin));
}

QPoint WindowView::ParentOrigin() const {
  if (!top_ || !top_->parentWidget()) return {};
  return top_->parentWidget()->window()->geometry().topLeft();
}

QRect WindowView::CurrentPx() const {
  if (!top_) return {};
  if (main_) return QRect(main_->pos(), main_->size());
  if (sub_) return QRect(sub_->pos(), client_ ? client_->size() : QSize());
  QPoint pos = top_->pos();
  if (top_->parentWidget()) pos -= ParentOrigin();
  return QRect(pos, client_ ? client_->size() : QSize());
}

void WindowView::ApplyGeometry(bool opening) {
  if (!top_) return;
  ++applyingGeometry_;
  const rt::WindowProps& p = snap_.window;
  const rt::Rect& r = p.rect;
  const QSize size = r.width > 0 && r.height > 0 ? dlu_.ToPx(QSize(r.width, r.height)) : NaturalClientSize();
  // The least size the user can give the window (the resizer's declared size).
  const QSize least = dlu_.ToPx(QSize(std::max(p.minWidth, 0), std::max(p.minHeight, 0)));
  if (main_) {
    main_->setMinimumSize(least);
    main_->resize(size.expandedTo(least));
  } else if (client_ && body_) {
    body_->layout()->setSizeConstraint(p.resizable ? QLayout::SetDefaultConstraint : QLayout::SetFixedSize);
    client_->setFixedSize(p.resizable ? size.expandedTo(least) : size);
    body_->layout()->activate();
    body_->adjustSize();
    if (sub_) {
      sub_->setMinimumSize(0, 0);
      sub_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
      sub_->adjustSize();
      if (!p.resizable) sub_->setFixedSize(sub_->size());
    }
    if (p.resizable) {
      client_->setMinimumSize(least);
      client_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
  }
  if (r.x != 0 || r.y != 0) {
    QPoint pos = dlu_.ToPx(r.x, r.y);
    if (!main_ && !sub_) pos += ParentOrigin();
    top_->move(pos);
  } else if (opening && !sub_) {
    // No place of its own: centred over the window it belongs to, or on the screen.
    QRect area;
    if (QWidget* parent = top_->parentWidget()) area = QRect(parent->mapToGlobal(QPoint(0, 0)), parent->size());
    else if (QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
    const QSize outer = top_->frameGeometry().size().expandedTo(top_->size());
    top_->move(area.center() - QPoint(outer.width() / 2, outer.height() / 2));
  } else if (opening && sub_) {
    // No place of its own: over the window of its thread it was opened from (a form over its
    // browse), inside the frame's area where it fits; else where the area puts a new window.
    WindowView* from = presenter_.View(snap_.window.over);
    QMdiArea* area = sub_->mdiArea();
    if (from && from->subWindow() && area) {
      const QRect room = area->viewport()->rect();
      const QRect over = from->subWindow()->geometry();
      QPoint at = over.center() - QPoint(sub_->width() / 2, sub_->height() / 2);
      at.setX(std::clamp(at.x(), 0, std::max(0, room.width() - sub_->width())));
      at.setY(std::clamp(at.y(), 0, std::max(0, room.height() - sub_->height())));
      sub_->move(at);
    }
  }
  --applyingGeometry_;
  lastPx_ = CurrentPx();
}

void WindowView::ApplyShow() {
  if (!top_ || !shown_) return;
  ++applyingGeometry_;
  switch (snap_.window.show) {
    case rt::WindowShow::Maximized: top_->showMaximized(); break;
    case rt::WindowShow::Minimized: top_->showMinimized(); break;
    case rt::WindowShow::Normal:
      if (top_->isMaximized() || top_->isMinimized()) top_->showNormal();
      break;
  }
  lastShow_ = snap_.window.show;
  --applyingGeometry_;
}

void WindowView::ApplyFocus() {
  const int c = snap_.window.focus;
  if (c <= 0 || held() || !top_ || disposed_) return;
  QWidget* w = focusTarget(c);
  if (!w) return;
  // Another MDI child would lose the keyboard to this one: wait until this one is activated.
  if (sub_ && !IsActive()) return;
  ++applying_;
  w->setFocus(Qt::OtherFocusReason);
  // Arriving in an entry by the keyboard selects its text, so typing replaces it.
  if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->selectAll();
  else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) spin->selectAll();
  --applying_;
}

// ---------------------------------------------------------------------------------------------
// Showing, closing, notifications

void WindowView::Show() {
  if (!top_ || disposed_) return;
  ++applyingGeometry_;
  top_->show();
  shown_ = true;
  ApplyShow();
  --applyingGeometry_;
  lastPx_ = CurrentPx();
  if (sub_) {
    if (QMdiArea* area = sub_->mdiArea()) area->setActiveSubWindow(sub_);
  } else {
    top_->raise();
    // Activation is asked once the event loop has shown the window, and only by the window shown
    // last: a window manager answers the requests in its own time, and the frame's late answer
    // would take the activation back from its welcome window (which closes on losing it).
    const rt::WindowId me = id();
    QTimer::singleShot(0, this, [this, me] {
      if (!disposed_ && top_ && top_->isVisible() && presenter_.LastShown() == me && !top_->isActiveWindow())
        top_->activateWindow();
    });
  }
  ApplyFocus();
}

void WindowView::Dispose() {
  if (disposed_) return;
  disposed_ = true;
  geometryTimer_.stop();
  edited_.clear();
  if (top_) {
    // A window of its own hands the activation back to the window it stood over, as a desktop
    // does for an owned window, so the keyboard goes on where the clerk was.
    if (!sub_ && !main_ && top_->isActiveWindow())
      if (QWidget* owner = top_->parentWidget()) owner->window()->activateWindow();
    top_->removeEventFilter(this);
    top_->setProperty(kWindowProperty, QVariant());
    top_->hide();
    top_->deleteLater();
  }
}

void WindowView::Rejected(int c, const QString& reason) {
  QApplication::beep();
  QWidget* w = focusTarget(c);
  if (!w) return;
  knownFocus_ = c;
  if (!sub_ || IsActive()) {
    ++applying_;
    w->setFocus(Qt::OtherFocusReason);
    --applying_;
  }
  QToolTip::showText(w->mapToGlobal(QPoint(0, w->height())), reason, w);
  if (WindowView* frame = presenter_.FrameView())
    if (QMainWindow* main = frame->mainWindow()) main->statusBar()->showMessage(reason, 5000);
}

void WindowView::Deliver(int c, int key) {
  if (disposed_ || key == rt::key::kShiftKey || key == rt::key::kShiftShiftKey) return;
  QWidget* w = focusTarget(c);
  const rt::ControlState* s = control(c);
  if (!w || !s) return;
  if (s->kind == ControlKind::Text && (key == rt::key::kEnter || key == rt::key::kShiftEnter)) {
    static_cast<QPlainTextEdit*>(w)->insertPlainText(QStringLiteral("\n"));
    return;
  }
  int qtKey = 0;
  Qt::KeyboardModifiers modifiers;
  QString text;
  if (!QtKeyOf(key, qtKey, modifiers, text)) return;
  InputFilter::BypassScope bypass;
  QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, text);
  QCoreApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, qtKey, modifiers, text);
  QCoreApplication::sendEvent(w, &release);
}

// ---------------------------------------------------------------------------------------------
// Input

void WindowView::MarkEdited(int c) {
  if (!applying_) edited_.insert(c);
}

QString WindowView::ScreenText(int c) const {
  const ControlAdapter* a = top_ ? adapter(c) : nullptr;
  return a ? a->ScreenText() : QString();
}

void WindowView::FlushEdits() {
  if (edited_.empty() || disposed_) return;
  const std::set<int> edited = std::move(edited_);
  edited_.clear();
  for (int c : edited) {
    std::string text = ScreenText(c).toStdString();
    auto& sent = reported_[c];
    sent.push_back(text);
    while (sent.size() > 16) sent.pop_front();
    rt::Input::Edit(id(), c, std::move(text));
  }
}

void WindowView::Click(int c) {
  if (applying_ || disposed_) return;
  FlushEdits();
  rt::Input::Click(id(), c);
}

std::vector<int> WindowView::MnemonicMatches(int qtKey) const {
  std::vector<int> found;
  if (!sub_ || disposed_ || held()) return found;
  const QKeySequence wanted(QKeyCombination(Qt::AltModifier, static_cast<Qt::Key>(qtKey)));
  for (int c = 1; c <= count(); ++c) {
    const rt::ControlState& s = snap_.controls[static_cast<std::size_t>(c - 1)];
    if (s.kind != ControlKind::Button && s.kind != ControlKind::Check && s.kind != ControlKind::Prompt) continue;
    if (!EffectiveVisible(c) || !EffectiveEnabled(c)) continue;
    if (QKeySequence::mnemonic(Q(s.text)) != wanted) continue;
    if (s.kind == ControlKind::Prompt) {
      const QLabel* label = adapter(c) ? adapter(c)->label() : nullptr;
      QWidget* buddy = label ? label->buddy() : nullptr;
      if (!buddy || !buddy->isEnabled() || !buddy->isVisibleTo(client_)) continue;
    }
    found.push_back(c);
  }
  return found;
}

int WindowView::MnemonicControl(int qtKey) const {
  const std::vector<int> found = MnemonicMatches(qtKey);
  return found.empty() ? 0 : found.front();
}

void WindowView::Mnemonic(int qtKey) {
  const std::vector<int> found = MnemonicMatches(qtKey);
  if (found.empty()) return;
  int c = found.front();
  if (found.size() > 1) {
    // The same letter on several controls: each press goes on to the next of them.
    auto next = std::upper_bound(found.begin(), found.end(), knownFocus_);
    c = next == found.end() ? found.front() : *next;
  }
  const rt::ControlState& s = snap_.controls[static_cast<std::size_t>(c - 1)];
  if (s.kind == ControlKind::Prompt) {
    if (QLabel* label = adapter(c) ? adapter(c)->label() : nullptr)
      if (QWidget* buddy = label->buddy()) buddy->setFocus(Qt::ShortcutFocusReason);
    return;
  }
  if (found.size() > 1) {
    if (QWidget* w = focusTarget(c)) w->setFocus(Qt::ShortcutFocusReason);
    return;
  }
  Click(c);
}

bool WindowView::ContextClick(int c, const QPoint& global) {
  if (disposed_ || held()) return false;
  ControlAdapter* a = adapter(c);
  return a && EffectiveEnabled(c) && a->ContextClick(global);
}

void WindowView::Activated(bool active) {
  if (active == active_ || disposed_) return;
  active_ = active;
  if (!active) FlushEdits();
  rt::Input::Activated(id(), active);
  if (active) ApplyFocus();
}

bool WindowView::eventFilter(QObject* watched, QEvent* event) {
  if (watched != top_ || disposed_) return false;
  switch (event->type()) {
    case QEvent::Close:
      // The model decides whether the window closes.
      event->ignore();
      if (!held()) {
        FlushEdits();
        rt::Input::CloseBox(id());
      }
      return true;
    case QEvent::Move:
    case QEvent::Resize:
      if (!applyingGeometry_ && shown_) geometryTimer_.start();
      break;
    case QEvent::WindowStateChange:
      ReportShow();
      break;
    case QEvent::WindowActivate:
      if (!sub_) Activated(true);
      break;
    case QEvent::WindowDeactivate:
      if (!sub_) Activated(false);
      break;
    default:
      break;
  }
  return false;
}

void WindowView::ReportGeometry() {
  if (!top_ || disposed_ || !shown_ || top_->isMinimized() || top_->isMaximized()) return;
  const QRect px = CurrentPx();
  if (px == lastPx_) return;
  lastPx_ = px;
  const rt::Rect rect = dlu_.ToDlu(px);
  if (rect == snap_.window.rect) return;
  FlushEdits();
  rt::Input::Geometry(id(), rect);
}

void WindowView::ReportShow() {
  if (!top_ || applyingGeometry_ || !shown_ || disposed_) return;
  const rt::WindowShow show = top_->isMinimized()   ? rt::WindowShow::Minimized
                              : top_->isMaximized() ? rt::WindowShow::Maximized
                                                    : rt::WindowShow::Normal;
  if (show == lastShow_) return;
  if (held()) {
    // A held window refuses to be minimised, maximised or restored: the request is undone, and
    // rt, which drops input for a held window, hears nothing of it.
    QTimer::singleShot(0, this, [this] {
      if (!disposed_ && top_) ApplyShow();
    });
    return;
  }
  lastShow_ = show;
  FlushEdits();
  rt::Input::Show(id(), show);
}

}  // namespace view::qt
