/*
 * Turns a routine's control flow into a zoomable picture. OpenNode or OpenAddress fixes start_ and
 * subject_. Build runs the links analysis from that address and wraps it in a FlowGraph. Draw
 * places the laid-out boxes, instruction lines and edge splines into the scene. Every instruction
 * line carries its address under kAddressKey, which is how FlowGraphView's double click reports an
 * address through lineActivated to disassembleAt. When the graph is too large or its layout fails,
 * tooLarge_ hides the view, shows the message and a button to the links view, and makes both
 * exports refuse.
 */
#include "TFlowGraphForm.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

#include "FormActions.h"
#include "ShellPrompt.h"
#include "analysis/DisassemblyLinks.h"

namespace tarvex::shell {

namespace {

// Item data role under which line strips and line text keep their instruction address; boxes,
// edges and arrow heads never set it, so they return an invalid QVariant.
constexpr int kAddressKey = 0;

QColor EdgeColour(analysis::EdgeKind kind) { return QColor(analysis::FlowGraph::EdgeColour(kind)); }

// A monospace font whose character cell is the graph's cell, so that the lines fill
// the boxes the layout made for them.
QFont CellFont() {
  // Measures the digit advance at 10 pixels and scales linearly so one character spans kCharWidth:
  // with a kCharWidth of 7 and an advance of 6, floor(70 / 6) gives 11 pixels. The size never goes
  // below 4, and a zero advance keeps 10.
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(10);
  const double advance = QFontMetricsF(font).horizontalAdvance('0');
  if (advance > 0) font.setPixelSize(std::max(4, static_cast<int>(std::floor(10 * analysis::FlowGraph::kCharWidth / advance))));
  return font;
}

}  // namespace

// Dragging pans the scene, and zooming keeps the point under the mouse in place.
FlowGraphView::FlowGraphView(QWidget* parent) : QGraphicsView(parent) {
  setDragMode(QGraphicsView::ScrollHandDrag);
  setRenderHint(QPainter::Antialiasing);
  setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
}

// Zoom is refused rather than clamped when the new horizontal scale would leave 0.02 to 20: at 16
// a factor of 1.25 gives exactly 20 and is allowed, but at 17 it gives 21.25 and nothing changes.
void FlowGraphView::Zoom(double factor) {
  const double scale = transform().m11() * factor;
  if (scale < 0.02 || scale > 20) return;
  this->scale(factor, factor);
}

// Fits the whole scene rect, which Draw pads by 10 on every side; does nothing while no scene is
// set.
void FlowGraphView::Fit() {
  if (scene()) fitInView(scene()->sceneRect(), Qt::KeepAspectRatio);
}

// Only Ctrl+wheel zooms, by 1.25 up or 0.8 down, which multiply to 1 so a notch each way returns
// to the same scale; a plain wheel scrolls as usual.
void FlowGraphView::wheelEvent(QWheelEvent* event) {
  if (event->modifiers() & Qt::ControlModifier) {
    Zoom(event->angleDelta().y() > 0 ? 1.25 : 0.8);
    event->accept();
    return;
  }
  QGraphicsView::wheelEvent(event);
}

// Items come back topmost first, so the text (z 3) or its strip (z 2) is found before the box
// beneath; the first item holding an address wins, and without one the default handling runs.
void FlowGraphView::mouseDoubleClickEvent(QMouseEvent* event) {
  for (QGraphicsItem* item : items(event->position().toPoint())) {
    const QVariant address = item->data(kAddressKey);
    if (address.isValid()) {
      if (lineActivated) lineActivated(address.toULongLong());
      event->accept();
      return;
    }
  }
  QGraphicsView::mouseDoubleClickEvent(event);
}

// The hidden message and links button sit above the view, which takes all extra height; the menu's
// zoom steps match the wheel's 1.25 and 0.8.
TFlowGraphForm::TFlowGraphForm(image::InputSource& source, const common::Settings& settings, ShellPrompt& prompt,
                               QWidget* parent)
    : QWidget(parent), source_(source), settings_(settings), prompt_(prompt) {
  setObjectName("FlowGraphForm");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  message_ = new QLabel(this);
  message_->setVisible(false);
  message_->setWordWrap(true);
  layout->addWidget(message_);
  links_ = new QPushButton("View Chains/&Links", this);
  links_->setVisible(false);
  connect(links_, &QPushButton::clicked, this, [this] { if (linksAt) linksAt(start_); });
  layout->addWidget(links_);
  scene_ = new QGraphicsScene(this);
  view_ = new FlowGraphView(this);
  view_->setScene(scene_);
  // A double-clicked line goes on to disassembleAt only when a caller has set it.
  view_->lineActivated = [this](uint64_t address) { if (disassembleAt) disassembleAt(address); };
  layout->addWidget(view_, 1);
  auto* bar = new QMenuBar(this);
  layout->setMenuBar(bar);
  menu_ = bar->addMenu("&Graph");
  AddFormAction(this, menu_, "Zoom &In", [this] { view_->Zoom(1.25); }, QKeySequence::ZoomIn);
  AddFormAction(this, menu_, "Zoom &Out", [this] { view_->Zoom(0.8); }, QKeySequence::ZoomOut);
  AddFormAction(this, menu_, "&Fit", [this] { view_->Fit(); }, QKeySequence(Qt::CTRL | Qt::Key_0));
  // Actual Size drops every zoom, back to one scene unit per pixel.
  AddFormAction(this, menu_, "&Actual Size", [this] { view_->resetTransform(); });
  menu_->addSeparator();
  AddFormAction(this, menu_, "Export &SVG...", [this] {
    const QString path = QFileDialog::getSaveFileName(this, "Export Graph:", {}, "SVG Files (*.svg)");
    // A cancelled dialog yields an empty path and does nothing; only a failed write is reported,
    // in the status line.
    if (!path.isEmpty() && !ExportSvg(path)) prompt_.SetStatusText("Unable to save " + path.toStdString());
  });
  AddFormAction(this, menu_, "Export &PNG...", [this] {
    const QString path = QFileDialog::getSaveFileName(this, "Export Graph:", {}, "PNG Files (*.png)");
    if (!path.isEmpty() && !ExportPng(path)) prompt_.SetStatusText("Unable to save " + path.toStdString());
  });
  menu_->addSeparator();
  AddFormAction(this, menu_, "View Chains/&Links", [this] { if (linksAt) linksAt(start_); });
}

// StartOfNode fills failure_ and returns nothing when the node has no start; then start_, subject_
// and the drawn graph stay as they were.
bool TFlowGraphForm::OpenNode(const image::TreeNode* node) {
  auto start = analysis::StartOfNode(source_, settings_.formats, node, "FlowGraphForm", failure_);
  if (!start) return false;
  start_ = start->address;
  subject_ = start->subject;
  Build();
  return true;
}

// Cannot fail: any address is taken, and the subject is whatever StartOfAddress names for it.
void TFlowGraphForm::OpenAddress(uint64_t address) {
  start_ = address;
  subject_ = analysis::StartOfAddress(source_, settings_.formats, analysis::ExportSymbols(source_), address).subject;
  Build();
}

// The wait cursor and status text are set and restored around the whole analysis; there is no
// early return between them.
void TFlowGraphForm::Build() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  prompt_.SetStatusText("Analyzing the code.");
  analysis::DisassemblyLinks links(source_, settings_, analysis::ExportSymbols(source_));
  links.Build(start_, 0, settings_.upperCase, "Links for " + subject_);
  graph_ = std::make_unique<analysis::FlowGraph>(links, "Flow Graph of " + subject_);
  caption_ = QString::fromStdString("Flow Graph of " + subject_);
  setWindowTitle(caption_);
  // tooLarge_ ends true either when the graph declares itself too large, which skips the layout,
  // or when the layout fails, so it means "no picture" and decides which widgets show and whether
  // export works.
  tooLarge_ = graph_->TooLarge();
  if (tooLarge_) {
    message_->setText(QString::fromStdString(graph_->TooLargeText()));
  } else {
    const platform::GraphLayout layout = graph_->Layout();
    if (layout.ok) Draw(layout);
    else message_->setText(QString::fromStdString(layout.error));
    tooLarge_ = !layout.ok;
  }
  // Without a picture the old scene is kept but the view is hidden.
  message_->setVisible(tooLarge_);
  links_->setVisible(tooLarge_);
  view_->setVisible(!tooLarge_);
  prompt_.SetStatusText({});
  QApplication::restoreOverrideCursor();
}

void TFlowGraphForm::Draw(const platform::GraphLayout& layout) {
  scene_->clear();
  const QFont font = CellFont();
  const double cell = analysis::FlowGraph::kLineHeight;
  for (const platform::LaidOutNode& laid : layout.nodes) {
    // Layout names are one prefix character followed by the node's index, so a name like "n3"
    // reads index 3 in Nodes(); shorter names and indices past the end are skipped.
    if (laid.name.size() < 2) continue;
    const size_t index = std::stoul(laid.name.substr(1));
    if (index >= graph_->Nodes().size()) continue;
    const analysis::FlowGraphNode& node = graph_->Nodes()[index];
    // The layout gives centres: centre (100, 50) with width 80 and height 40 yields a box from
    // (60, 30).
    const QRectF box(laid.center.x - laid.width / 2, laid.center.y - laid.height / 2, laid.width, laid.height);
    // The block holding the start address is tinted; stacking is edges 0, boxes 1, strips 2, text
    // 3.
    auto* rect = scene_->addRect(box, QPen(Qt::black, 1), QBrush(node.first == start_ ? QColor(255, 250, 220) : Qt::white));
    rect->setZValue(1);
    // The first line sits half a cell below the box top, each following one cell lower.
    double y = box.top() + cell / 2;
    for (const analysis::FlowGraphLine& line : node.lines) {
      // The line's strip is what a double click hits: the whole width of the box.
      auto* strip = scene_->addRect(QRectF(box.left(), y, box.width(), cell), Qt::NoPen, Qt::NoBrush);
      strip->setData(kAddressKey, static_cast<qulonglong>(line.address));
      strip->setZValue(2);
      strip->setToolTip(QString::fromStdString(line.text));
      auto* text = scene_->addSimpleText(QString::fromStdString(line.text), font);
      // Text is indented one character cell from the box edge.
      text->setPos(box.left() + analysis::FlowGraph::kCharWidth, y);
      text->setData(kAddressKey, static_cast<qulonglong>(line.address));
      text->setZValue(3);
      y += cell;
    }
  }
  for (const platform::LaidOutEdge& laid : layout.edges) {
    // Edge ids are parsed like node names; edges without points are skipped.
    if (laid.points.empty() || laid.id.size() < 2) continue;
    const size_t index = std::stoul(laid.id.substr(1));
    if (index >= graph_->Edges().size()) continue;
    const QColor colour = EdgeColour(graph_->Edges()[index].kind);
    // Points are a start followed by groups of three, two controls and an end, each group one
    // cubic segment: 7 points make two segments, and one or two leftover points are ignored.
    QPainterPath path(QPointF(laid.points[0].x, laid.points[0].y));
    for (size_t i = 1; i + 2 < laid.points.size(); i += 3)
      path.cubicTo(QPointF(laid.points[i].x, laid.points[i].y), QPointF(laid.points[i + 1].x, laid.points[i + 1].y),
                   QPointF(laid.points[i + 2].x, laid.points[i + 2].y));
    QPen pen(colour, 1.5);
    // NotTaken edges are dashed as well as coloured by kind.
    if (graph_->Edges()[index].kind == analysis::EdgeKind::NotTaken) pen.setStyle(Qt::DashLine);
    scene_->addPath(path, pen)->setZValue(0);
    if (laid.arrowTip) {
      // The arrow head from the spline's end to the tip the layout left room for.
      const QPointF tip(laid.arrowTip->x, laid.arrowTip->y);
      // The head is a triangle from the spline end to the tip, its base offset sideways by 0.4 of
      // that distance each way, so a 10-unit gap gives a base 8 units wide.
      const QPointF from = path.currentPosition();
      QLineF axis(from, tip);
      // A zero-length gap has no direction for the normal, so no head is drawn.
      if (axis.length() > 0) {
        QLineF side = axis.normalVector();
        side.setLength(axis.length() * 0.4);
        const QPointF d = side.p2() - side.p1();
        QPolygonF head;
        head << tip << from + d << from - d;
        scene_->addPolygon(head, QPen(colour, 1), QBrush(colour))->setZValue(0);
      }
    }
  }
  // Scene rect is the drawn items plus 10 units of margin, which Fit and both exports use.
  scene_->setSceneRect(scene_->itemsBoundingRect().adjusted(-10, -10, 10, 10));
  view_->resetTransform();
  // Start at the routine's entry block, readable, rather than the whole picture shrunk.
  const int entry = graph_->NodeOf(start_);
  for (QGraphicsItem* item : scene_->items())
    if (item->data(kAddressKey).isValid() && item->data(kAddressKey).toULongLong() == start_ && entry >= 0) {
      view_->centerOn(item);
      break;
    }
}

bool TFlowGraphForm::ExportSvg(const QString& path) const {
  // With no picture there is nothing to export.
  if (tooLarge_) return false;
  // Written to a temporary file and renamed into place: a failure leaves no half file.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const QRectF rect = scene_->sceneRect();
  QSvgGenerator svg;
  svg.setOutputDevice(&file);
  svg.setSize(rect.size().toSize());
  // The SVG is as large as the scene rect, with its view box at the origin; render maps the scene
  // rect, which may start at negative coordinates, onto that origin.
  svg.setViewBox(QRectF(QPointF(0, 0), rect.size()));
  svg.setTitle(caption_);
  QPainter painter;
  // Returning before commit leaves the temporary file uncommitted, so no partial SVG reaches the
  // path.
  if (!painter.begin(&svg)) return false;
  scene_->render(&painter, QRectF(QPointF(0, 0), rect.size()), rect);
  painter.end();
  return file.commit();
}

bool TFlowGraphForm::ExportPng(const QString& path) const {
  if (tooLarge_) return false;
  const QRectF rect = scene_->sceneRect();
  // Twice the scene's size, within what an image may hold.
  const double scale = std::min(2.0, 16000.0 / std::max(rect.width(), rect.height()));
  // A 12000 by 3000 scene gives min(2, 16000 / 12000) ≈ 1.33 and an image about 16000 by 4000.
  QImage image((rect.size() * scale).toSize(), QImage::Format_ARGB32);
  // A null image means the pixels could not be allocated.
  if (image.isNull()) return false;
  // ARGB32 pixels start undefined, so the background is filled before rendering.
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  scene_->render(&painter, QRectF(QPointF(0, 0), rect.size() * scale), rect);
  painter.end();
  QSaveFile file(path);
  // Short-circuit order means a failed save never reaches commit, so nothing is renamed into
  // place.
  return file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit();
}

}  // namespace tarvex::shell
