#include "toolkit/Accessible.h"

#include "toolkit/Controls.h"
#include "toolkit/Form.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

namespace toolkit {

namespace {

const char* const kHeading = "toolkitHeading";
const char* const kHeadingName = "toolkitHeadingName";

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
        s.modal = widget()->windowModality() != Qt::NonModal;
        return s;
    }
};

// A picture; a pressable one is a button whose press is a click.
class ImageInterface : public QAccessibleWidget {
public:
    explicit ImageInterface(Image* image) : QAccessibleWidget(image, QAccessible::Graphic), image_(image) {}
    QAccessible::Role role() const override { return image_->Pressable() ? QAccessible::Button : QAccessible::Graphic; }
    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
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
            if (label_->buddy())  // "&N" is the access key, not read out
                text.replace(QRegularExpression(QStringLiteral("&(.)")), QStringLiteral("\\1"));
            return text;
        }
        if (t == QAccessible::Description && label_->accessibleDescription().isEmpty()) {
            const QLabel* heading = HeadingOf(label_);
            return heading ? heading->text() : label_->property(kHeadingName).toString();
        }
        return QAccessibleWidget::text(t);
    }
    Relations relations(QAccessible::Relation match) const override
    {
        Relations all = QAccessibleWidget::relations(match);
        if ((match & QAccessible::Labelled) && label_->buddy())
            all.append({QAccessible::queryAccessibleInterface(label_->buddy()), QAccessible::Labelled});
        if (QLabel* heading = HeadingOf(label_); heading && (match & QAccessible::Label))
            all.append({QAccessible::queryAccessibleInterface(heading), QAccessible::Label});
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
    if (key == QLatin1String("toolkit::Image")) {
        if (auto* image = qobject_cast<Image*>(object))
            return new ImageInterface(image);
    } else if (key == QLatin1String("QLabel")) {
        if (auto* label = dynamic_cast<Label*>(widget))
            return new LabelInterface(label);
    } else if (key == QLatin1String("QWidget")) {
        if (dynamic_cast<Form*>(widget))
            return new FormInterface(widget);
    }
    return nullptr;
}

}  // namespace

void InstallAccessibility()
{
    static const bool installed = (QAccessible::installFactory(Factory), true);
    (void)installed;
}

void SetHeading(QLabel& value, QLabel* heading, const QString& name)
{
    value.setProperty(kHeading, QVariant::fromValue(QPointer<QObject>(heading)));
    value.setProperty(kHeadingName, name);
}

}  // namespace toolkit
