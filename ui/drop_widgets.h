#pragma once
// A tree and a list that let the window decide which drags they accept and what a drop does:
// pool tags go onto the tag list, tag list entries and pool nodes onto the pool.
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QListWidget>
#include <QTreeWidget>
#include <functional>

namespace folimo::ui {

template <typename Base>
class DropTarget : public Base {
public:
    using Base::Base;
    std::function<bool(QDropEvent*)> accepts;  // whether a drop here would be taken
    std::function<void(QDropEvent*)> dropped;  // what the drop does

protected:
    void dragEnterEvent(QDragEnterEvent* event) override { decide(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { decide(event); }
    void dropEvent(QDropEvent* event) override {
        if (accepts && accepts(event) && dropped) {
            dropped(event);
            event->acceptProposedAction();
        } else {
            event->ignore();
        }
    }

private:
    void decide(QDropEvent* event) {
        if (accepts && accepts(event))
            event->acceptProposedAction();
        else
            event->ignore();
    }
};

using DropTreeWidget = DropTarget<QTreeWidget>;
using DropListWidget = DropTarget<QListWidget>;

}  // namespace folimo::ui
