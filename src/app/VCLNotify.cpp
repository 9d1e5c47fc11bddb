/*
 * Stores an integer tag on any Qt object as a dynamic property. It also lets one TVCLNotify drive
 * a tool button and a menu action together, either of which may be null. The group owns every pair
 * it creates, in creation order.
 */
#include "app/VCLNotify.h"

#include <QAction>
#include <QToolButton>

namespace {
constexpr const char* kTagProperty = "Tag";
}

void QivSetTag(QObject* object, int tag) {
    object->setProperty(kTagProperty, tag);
}

int QivTag(const QObject* object) {
    // An object that never got a tag has no such property; the empty QVariant's toInt gives 0.
    return object->property(kTagProperty).toInt();
}

TVCLNotify::TVCLNotify(TVCLNotifyGroup* group, QToolButton* toolButton, QAction* menuItem)
    : Group(group), ToolButton(toolButton), MenuItem(menuItem) {}

int TVCLNotify::Tag() const {
    if (ToolButton != nullptr) {
        return QivTag(ToolButton);
    }
    if (MenuItem != nullptr) {
        return QivTag(MenuItem);
    }
    return 0;
}

void TVCLNotify::SetEnabled(bool enabled) {
    if (ToolButton != nullptr) {
        ToolButton->setEnabled(enabled);
    }
    if (MenuItem != nullptr) {
        MenuItem->setEnabled(enabled);
    }
}

void TVCLNotify::Press() {
    // Only a checkable button keeps a pressed state, so Press does nothing to a plain button or a
    // lone menu item.
    if (ToolButton != nullptr && ToolButton->isCheckable()) {
        ToolButton->setChecked(true);
    }
}

void TVCLNotify::Release() {
    if (ToolButton == nullptr) {
        return;
    }
    if (ToolButton->isCheckable()) {
        ToolButton->setChecked(false);
    } else {
        // A plain button cannot be unchecked; only its momentary down look is cleared.
        ToolButton->setDown(false);
    }
}

bool TVCLNotify::Pressed() const {
    return ToolButton != nullptr && ToolButton->isCheckable() && ToolButton->isChecked();
}

void TVCLNotify::RepaintButton() {
    if (ToolButton != nullptr) {
        ToolButton->repaint();
    }
}

TVCLNotify* TVCLNotifyGroup::Add(QToolButton* toolButton, QAction* menuItem) {
    // The pair lives on the heap, so the returned pointer stays valid while the group lives, even
    // when the vector grows.
    items_.push_back(std::make_unique<TVCLNotify>(this, toolButton, menuItem));
    return items_.back().get();
}
