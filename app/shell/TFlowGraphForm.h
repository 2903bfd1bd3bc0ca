// The control-flow graph window: a routine's blocks laid out by the graph layout
// library and drawn in a graphics view with zoom, pan and fit; a double click on an
// instruction opens the listing there; the picture is exported as SVG or PNG.
#pragma once
#include <QGraphicsView>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <memory>

#include "analysis/FlowGraph.h"
#include "common/Settings.h"

class QGraphicsScene;
class QMenu;
class QPushButton;

namespace tarvex::shell {

class ShellPrompt;

// The view: Ctrl+wheel zooms, dragging pans, a double click reports the address of the
// instruction line under the mouse.
class FlowGraphView : public QGraphicsView {
  Q_OBJECT
 public:
  explicit FlowGraphView(QWidget* parent = nullptr);
  void Zoom(double factor);
  void Fit();
  std::function<void(uint64_t address)> lineActivated;

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

class TFlowGraphForm : public QWidget {
  Q_OBJECT
 public:
  TFlowGraphForm(image::InputSource& source, const common::Settings& settings, ShellPrompt& prompt,
                 QWidget* parent = nullptr);
  // Opens on a tree node (false with Failure()) or an address.
  bool OpenNode(const image::TreeNode* node);
  void OpenAddress(uint64_t address);
  const std::string& Failure() const { return failure_; }
  QString Caption() const { return caption_; }

  std::function<void(uint64_t address)> disassembleAt;
  std::function<void(uint64_t address)> linksAt;

  const analysis::FlowGraph* Graph() const { return graph_.get(); }
  FlowGraphView* View() const { return view_; }
  QGraphicsScene* Scene() const { return scene_; }
  // True when the graph was too large to lay out and the window offers the links view.
  bool TooLarge() const { return tooLarge_; }
  QString Message() const { return message_->text(); }
  QMenu* GraphMenu() const { return menu_; }
  bool ExportSvg(const QString& path) const;
  bool ExportPng(const QString& path) const;

 private:
  void Build();
  void Draw(const platform::GraphLayout& layout);
  image::InputSource& source_;
  const common::Settings& settings_;
  ShellPrompt& prompt_;
  std::unique_ptr<analysis::FlowGraph> graph_;
  uint64_t start_ = 0;
  std::string subject_, failure_;
  QString caption_;
  bool tooLarge_ = false;
  FlowGraphView* view_ = nullptr;
  QGraphicsScene* scene_ = nullptr;
  QLabel* message_ = nullptr;
  QPushButton* links_ = nullptr;
  QMenu* menu_ = nullptr;
};

}  // namespace tarvex::shell
