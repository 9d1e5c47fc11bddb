#pragma once

#include <memory>
#include <vector>

class QAction;
class QObject;
class QToolButton;
class TVCLNotifyGroup;

// Ties the tool button and the menu item that run one command, so that the
// main window can enable, disable, press and release them together.
class TVCLNotify {
  public:
    TVCLNotify(TVCLNotifyGroup* group, QToolButton* toolButton, QAction* menuItem);
    TVCLNotify(const TVCLNotify&) = delete;
    TVCLNotify& operator=(const TVCLNotify&) = delete;

    // The command group: the tool button's tag, else the menu item's, else 0.
    int Tag() const;

    void SetEnabled(bool enabled);
    // Check-style buttons stay down until released; a plain button has
    // nothing to keep down, so pressing or releasing it only clears its
    // momentary down state.
    void Press();
    void Release();
    bool Pressed() const;
    void RepaintButton();

    TVCLNotifyGroup* Group;
    QToolButton* ToolButton;
    QAction* MenuItem;
};

// Every command pair of the main window, in creation order.
class TVCLNotifyGroup {
  public:
    TVCLNotifyGroup() = default;
    TVCLNotifyGroup(const TVCLNotifyGroup&) = delete;
    TVCLNotifyGroup& operator=(const TVCLNotifyGroup&) = delete;

    TVCLNotify* Add(QToolButton* toolButton, QAction* menuItem);
    const std::vector<std::unique_ptr<TVCLNotify>>& Items() const { return items_; }

  private:
    std::vector<std::unique_ptr<TVCLNotify>> items_;
};

// Tags live as a dynamic property, so that buttons and menu items made
// anywhere can carry one.
void QivSetTag(QObject* object, int tag);
int QivTag(const QObject* object);
