// The main window's resource commands: Image, Text and Extract.
#include <QFileDialog>
#include <QMdiSubWindow>

#include "TMainForm.h"
#include "TResourceForms.h"
#include "resources/ImagePicture.h"
#include "resources/ResourceExtract.h"
#include "resources/ResourceList.h"

namespace tarvex::shell {

namespace {

dumps::ViewNode ViewNodeOf(image::TreeNode* node) {
  // A null node gives an empty ViewNode, which the resource code receives in place of a node.
  return node ? dumps::ViewNode{node->Text(), &node->Data} : dumps::ViewNode{};
}

// The resource type of an item node (0 when the node is none).
int32_t ResourceTypeOf(const image::InputSource& source, const image::TreeNode* node) {
  // Anything that is not a resource item answers 0, the same as an unknown type.
  if (!node || node->Data.NodeType != image::NodeResourceItem) return 0;
  // The resource list is read again on each call. The node's helper is an index into it, and an
  // index past the end also gives 0.
  const auto list = resources::ReadResourceList(source);
  return node->Data.NodeHelper < list.size() ? list[node->Data.NodeHelper].type : 0;
}

}  // namespace

bool TMainForm::CanViewImage(image::TreeNode* node) const {
  // An image view needs a loaded image, a node that offers it, and a resource whose type is a
  // picture type.
  if (!node || !source_.Image || !node->Data.Offers(image::ViewImage)) return false;
  return resources::IsPictureType(ResourceTypeOf(source_, node));
}

bool TMainForm::CanViewText(image::TreeNode* node) const {
  // Text needs only a file view, not a loaded image, but only resource items and the file image
  // node qualify.
  if (!node || !source_.View() || !node->Data.Offers(image::ViewText)) return false;
  return node->Data.NodeType == image::NodeResourceItem || node->Data.NodeType == image::NodeFileImage;
}

bool TMainForm::CanExtract(image::TreeNode* node) const {
  return node && source_.Image && node->Data.Offers(image::ViewExtract) &&
         node->Data.NodeType == image::NodeResourceItem;
}

QMdiSubWindow* TMainForm::ViewImage(image::TreeNode* node) {
  // The parent node's text is handed to the form; a null node or a root gives an empty string.
  const std::string parent = node && node->Parent() ? node->Parent()->Text() : std::string();
  auto* form = new TImagePictureForm(source_, ViewNodeOf(node), parent);
  if (!form->Ok()) {
    prompt_.SetStatusText(form->Failure());
    // The form was never added as a child, so it is deleted here when it fails.
    delete form;
    return nullptr;
  }
  // The window gets the form's size hint plus a 40 by 60 margin, at least 360 by 220. For example,
  // a 200 by 100 hint gives 360 by 220, and a 500 by 300 hint gives 540 by 360.
  const QSize hint = form->sizeHint() + QSize(40, 60);
  // Tagging the child with its node lets a session save find the node again.
  return TagNode(AddChild(form, form->Caption(), hint.expandedTo(QSize(360, 220))), node);
}

QMdiSubWindow* TMainForm::ViewText(image::TreeNode* node) {
  auto* form = new TImageTextForm(source_, settings_, ViewNodeOf(node), prompt_);
  if (!form->Ok()) {
    prompt_.SetStatusText(form->Failure());
    delete form;
    return nullptr;
  }
  return TagNode(AddChild(form, form->Caption()), node);
}

// A non-empty path skips the save dialog. Returns true only after the extraction has been written.
bool TMainForm::ViewExtract(image::TreeNode* node, QString path) {
  const dumps::ViewNode v = ViewNodeOf(node);
  resources::Extraction e = resources::ExtractResource(source_, node ? &v : nullptr);
  // A failure with no dialog title ends quietly. With a title, the dialog and the save still
  // follow, and SaveExtraction reports any error.
  if (!e.failure.empty() && e.dialog.title.empty()) return false;
  if (path.isEmpty()) {
    const QString filter = QString::fromStdString(e.dialog.filter);
    QFileDialog dialog(this, QString::fromStdString(e.dialog.title), openFolder_, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QString::fromStdString(e.dialog.defaultExtension));
    // Cancelling, or accepting with no file selected, returns false without a status message.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    path = dialog.selectedFiles().front();
  }
  if (std::string failure = resources::SaveExtraction(e, path.toStdString()); !failure.empty()) {
    prompt_.SetStatusText(failure);
    return false;
  }
  prompt_.SetStatusText("Extracted " + node->Text() + " to " + path.toStdString());
  return true;
}

}  // namespace tarvex::shell
