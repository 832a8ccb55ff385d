/*
 * Gives Qt's accessibility layer its own view of forms, pictures, labels and drop-down lists. Qt
 * asks Factory for an interface by class name, and that interface then answers each query from the
 * widget's state at that moment. Headings, fallback names and the hidden mark travel as dynamic
 * properties: SetHeading and SetHiddenFromAssistiveTools write them, and the label and form
 * interfaces read them back. Announce and FocusCurrentItem work the other way and cause events
 * themselves. InstallAccessibility has to run before a widget is first queried, because Qt caches
 * the interface it gets for an object.
 */
#include "toolkit/Accessible.h"

#include "toolkit/Controls.h"
#include "toolkit/Form.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace toolkit {

namespace {

// The first three are dynamic property keys shared by the setters below and the interfaces that
// read them; kNotice is an object name, by which Factory recognises the widget that Announce
// makes.
const char* const kHeading = "toolkitHeading";
const char* const kHeadingName = "toolkitHeadingName";
const char* const kHidden = "toolkitHiddenFromAssistiveTools";
const char* const kNotice = "toolkitNotice";

// An unset property converts to false, so a child is shown unless it was marked, and so is one
// with no QObject behind it.
bool Hidden(const QAccessibleInterface* child)
{
    return child && child->object() && child->object()->property(kHidden).toBool();
}

using Relations = QList<QPair<QAccessibleInterface*, QAccessible::Relation>>;

// A window with a title bar but no minimize button is a dialog (the browser,
// the enlarged picture); the others are windows.
class FormInterface : public QAccessibleWidget {
public:
    explicit FormInterface(QWidget* form) : QAccessibleWidget(form, QAccessible::Window) {}
    QAccessible::Role role() const override
    {
        const Qt::WindowFlags flags = widget()->windowFlags();
        const bool dialog = (flags & Qt::WindowTitleHint) && !(flags & Qt::WindowMinimizeButtonHint);
        return dialog ? QAccessible::Dialog : QAccessible::Window;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Window modality and application modality both count as modal.
        s.modal = widget()->windowModality() != Qt::NonModal;
        return s;
    }
    // The children less those hidden from assistive tools.
    int childCount() const override { return static_cast<int>(Shown().size()); }
    // Indices count shown children only: with A, a hidden B and C, child(1) is C, and indexOfChild
    // gives 1 for C and -1 for B. Both use the same list, so they agree with childCount.
    QAccessibleInterface* child(int index) const override
    {
        const auto shown = Shown();
        return index >= 0 && index < static_cast<int>(shown.size()) ? shown[static_cast<std::size_t>(index)] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto shown = Shown();
        const auto at = std::find(shown.begin(), shown.end(), child);
        return at == shown.end() ? -1 : static_cast<int>(at - shown.begin());
    }

private:
    // Built anew for each query, so a changed hidden mark takes effect without anything to
    // invalidate. The calls must name QAccessibleWidget: a plain childCount() would come back here
    // and recurse without end.
    std::vector<QAccessibleInterface*> Shown() const
    {
        std::vector<QAccessibleInterface*> shown;
        for (int i = 0, n = QAccessibleWidget::childCount(); i < n; ++i)
            if (QAccessibleInterface* c = QAccessibleWidget::child(i); c && !Hidden(c))
                shown.push_back(c);
        return shown;
    }
};

// One item of a drop-down list, a child of the list: the current one is
// selected, and focused while the list has the focus.
class ComboItemInterface : public QAccessibleInterface {
public:
    // Holds a row number, not a text. When an insertion shifts the items, the interface for row 2
    // describes whatever now stands at row 2.
    ComboItemInterface(QComboBox* list, int row) : list_(list), row_(row) {}
    // Turns false when the list is destroyed, as the QPointer is then null, or when the list has
    // shrunk to this row or below.
    bool isValid() const override { return list_ && row_ < list_->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(list_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? list_->itemText(row_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return list_ ? QRect(list_->mapToGlobal(QPoint(0, 0)), list_->size()) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    const QComboBox* List() const { return list_; }
    int Row() const { return row_; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.selectable = true;
        s.focusable = true;
        const bool current = isValid() && list_->currentIndex() == row_;
        s.selected = current;
        s.focused = current && list_->hasFocus();
        s.invisible = !current && !list_->view()->isVisible();
        s.offscreen = s.invisible;
        return s;
    }

private:
    QPointer<QComboBox> list_;
    int row_;
};

// A drop-down list whose items are its children, so that a screen reader
// reads the item that takes the focus; its value is the current item's text.
class ComboInterface : public QAccessibleWidget {
public:
    explicit ComboInterface(QComboBox* list) : QAccessibleWidget(list, QAccessible::ComboBox), list_(list) {}
    // The items go with the list. Kept by id, as the cache may have let them
    // go first (at the end of the program).
    ~ComboInterface() override
    {
        // A zero id marks a row that was never asked for, so there is nothing to delete.
        for (QAccessible::Id id : items_)
            if (id)
                QAccessible::deleteAccessibleInterface(id);
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Value ? list_->currentText() : QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = list_->view()->isVisible();
        return s;
    }
    // Rows take the place of the widget's own child widgets here; child and indexOfChild follow
    // the same numbering.
    int childCount() const override { return list_->count(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= list_->count())
            return nullptr;
        // Item interfaces are made on first request. Asking for row 4 first grows the vector to
        // five slots, four of them still 0; later requests for row 4 find the same id and so the
        // same interface.
        if (items_.size() <= static_cast<std::size_t>(index))
            items_.resize(static_cast<std::size_t>(index) + 1, 0);
        QAccessible::Id& id = items_[static_cast<std::size_t>(index)];
        if (!id)  // the cache owns it
            id = QAccessible::registerAccessibleInterface(new ComboItemInterface(list_, index));
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* item = dynamic_cast<const ComboItemInterface*>(child);
        // The cast turns away null and interfaces of other kinds; comparing the list turns away an
        // item of another drop-down list, whose row number would mean nothing here.
        return item && item->List() == list_ ? item->Row() : -1;
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& action) override
    {
        if (action == showMenuAction() || action == pressAction())
            list_->showPopup();
    }

private:
    QComboBox* list_;
    mutable std::vector<QAccessible::Id> items_;
};

// A picture; a pressable one is a button whose press is a click.
class ImageInterface : public QAccessibleWidget {
public:
    explicit ImageInterface(Image* image) : QAccessibleWidget(image, QAccessible::Graphic), image_(image) {}
    QAccessible::Role role() const override { return image_->Pressable() ? QAccessible::Button : QAccessible::Graphic; }
    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        // A disabled picture keeps its button role but offers no press; doAction makes the same
        // test, so the two must change together.
        if (image_->Pressable() && image_->isEnabled())
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& action) override
    {
        if (action != pressAction() || !image_->Pressable() || !image_->isEnabled())
            return QAccessibleWidget::doAction(action);
        // Later, as a button's press: the caller is answered before the window reacts.
        QPointer<Image> image = image_;
        // With image_ as the context object, the call is dropped if the picture is destroyed
        // before the event loop runs it.
        QTimer::singleShot(0, image_, [image] {
            if (image)
                emit image->Click();
        });
    }

private:
    Image* image_;
};

QLabel* HeadingOf(const QObject* value)
{
    // A heading that has been destroyed reads as null through the QPointer, as does a property
    // never set. The type asked for must be the one SetHeading stores, or the value comes back
    // null.
    return qobject_cast<QLabel*>(value->property(kHeading).value<QPointer<QObject>>().data());
}

// A label read as its text, tied to its heading or to the values it heads.
class LabelInterface : public QAccessibleWidget {
public:
    explicit LabelInterface(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText), label_(label) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            if (!label_->accessibleName().isEmpty())
                return label_->accessibleName();
            QString text = label_->text();
            // Only a label with a buddy treats "&" as an access key mark, so others keep theirs.
            // The replacement drops each mark and keeps the character after it: "&Name" becomes
            // "Name", and "A && B" becomes "A & B".
            if (label_->buddy())  // "&N" is the access key, not read out
                text.replace(QRegularExpression(QStringLiteral("&(.)")), QStringLiteral("\\1"));
            return text;
        }
        // An explicit description wins and is left to the base class. Next comes the heading's
        // text, and the stored name serves only when there is no heading or it has been destroyed.
        if (t == QAccessible::Description && label_->accessibleDescription().isEmpty()) {
            const QLabel* heading = HeadingOf(label_);
            return heading ? heading->text() : label_->property(kHeadingName).toString();
        }
        return QAccessibleWidget::text(t);
    }
    Relations relations(QAccessible::Relation match) const override
    {
        Relations all = QAccessibleWidget::relations(match);
        // The flag in each pair says what the other object is to this label: the buddy is labelled
        // by it, while a heading is its label. `match` is a mask, so several kinds may be asked
        // for at once.
        if ((match & QAccessible::Labelled) && label_->buddy())
            all.append({QAccessible::queryAccessibleInterface(label_->buddy()), QAccessible::Labelled});
        if (QLabel* heading = HeadingOf(label_); heading && (match & QAccessible::Label))
            all.append({QAccessible::queryAccessibleInterface(heading), QAccessible::Label});
        // The link is stored on the value alone, so a heading finds its values by searching its
        // siblings. A value placed in a different parent still names its heading but is not found
        // from the heading's side.
        if ((match & QAccessible::Labelled) && label_->parentWidget()) {
            for (QLabel* value : label_->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
                if (HeadingOf(value) == label_)
                    all.append({QAccessible::queryAccessibleInterface(value), QAccessible::Labelled});
        }
        return all;
    }

private:
    QLabel* label_;
};

// Asked for each class of an object, most derived first.
QAccessibleInterface* Factory(const QString& key, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    // Null means "not ours" and lets Qt go on to other factories and then to the base class names.
    if (key == QLatin1String("toolkit::Image")) {
        if (auto* image = qobject_cast<Image*>(object))
            return new ImageInterface(image);
    } else if (key == QLatin1String("QLabel")) {
        // Plain QLabels arrive under this key too; the cast picks out the toolkit's own and leaves
        // the rest to Qt. The drop-down list and form branches work alike.
        if (auto* label = dynamic_cast<Label*>(widget))
            return new LabelInterface(label);
    } else if (key == QLatin1String("QComboBox")) {
        if (auto* list = dynamic_cast<ComboBox*>(widget))
            return new ComboInterface(list);
    } else if (key == QLatin1String("QWidget")) {
        if (dynamic_cast<Form*>(widget))
            return new FormInterface(widget);
        // The notice is a plain QWidget with no class of its own, so its object name is what gives
        // it the notification role.
        if (widget->objectName() == QLatin1String(kNotice))
            return new QAccessibleWidget(widget, QAccessible::Notification);
    }
    return nullptr;
}

}  // namespace

void InstallAccessibility()
{
    // The initializer of a local static runs on the first call only, so repeated calls do not add
    // the factory again; the comma expression just supplies a value to store.
    static const bool installed = (QAccessible::installFactory(Factory), true);
    (void)installed;
}

void SetHeading(QLabel& value, QLabel* heading, const QString& name)
{
    // A null heading is stored as a null pointer, which makes the label fall back on `name`. A
    // further call replaces both properties.
    value.setProperty(kHeading, QVariant::fromValue(QPointer<QObject>(heading)));
    value.setProperty(kHeadingName, name);
}

void SetHiddenFromAssistiveTools(QWidget& widget, bool hidden)
{
    // Only FormInterface looks at this mark, and only on its direct children, so a widget nested
    // in another container stays in the tree.
    widget.setProperty(kHidden, hidden);
}

void Announce(QWidget& window, const QString& text)
{
    // One notice per window, created at the first announcement, owned by the window and reused
    // afterwards.
    auto* notice = window.findChild<QWidget*>(QLatin1String(kNotice), Qt::FindDirectChildrenOnly);
    if (!notice) {
        notice = new QWidget(&window);
        notice->setObjectName(QLatin1String(kNotice));
        notice->setAttribute(Qt::WA_TransparentForMouseEvents);
        notice->setFocusPolicy(Qt::NoFocus);
        notice->setGeometry(0, 0, 0, 0);  // nothing on screen
    }
    // A notification coming into view is read out, its name first.
    notice->hide();
    // The order matters: show() does nothing on a widget already shown, so without hiding first a
    // second text would raise no event, and the name has to be in place before the event goes out.
    notice->setAccessibleName(text);
    notice->show();
}

void FocusCurrentItem(QComboBox& list)
{
    // Without an active assistive tool no interfaces are built. An index of -1, an empty list or
    // no choice, has no item to report.
    if (!QAccessible::isActive() || list.currentIndex() < 0 || !list.hasFocus())
        return;
    QAccessibleInterface* item = QAccessible::queryAccessibleInterface(&list)->child(list.currentIndex());
    if (!item)
        return;
    // The event is raised on the item's interface, since an item has no QObject to raise it for.
    // It is handled during the call, so it can live on the stack.
    QAccessibleEvent focus(item, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}

}  // namespace toolkit
