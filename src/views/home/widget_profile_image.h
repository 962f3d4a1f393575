#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class WidgetNetworkImage;

// The guest's avatar, cut to a circle: their picture from the network, or,
// without one (or when it fails to load), the design's placeholder.
class WidgetProfileImage final : public QWidget
{
    Q_OBJECT
public:
    // What stands in for a missing picture.
    struct Placeholder {
        enum class Kind {
            tinted,  // the built-in silhouette in one colour on the brand colour
            asset,   // a configured picture from the program's assets
            network, // a configured picture from the configuration service
        };
        Kind kind = Kind::tinted;
        QString path;
        bool isSvg() const { return path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive); }
    };
    static constexpr auto kDefaultPlaceholder = "assets/images/profile_male.svg";

    WidgetProfileImage(double size, double padding = 0, QWidget *parent = nullptr);

    void setImageUrl(const QString &url);
    QString imageUrl() const { return m_url; }
    void setImageSize(double size, double padding = 0);
    // Whether the placeholder is drawn instead of the guest's picture.
    bool showsPlaceholder() const;

    Q_INVOKABLE void rebuild();

    static Placeholder getPlaceholder();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QString m_url;
    double m_size = 50;
    double m_padding = 0;
    Placeholder m_placeholder;
    WidgetNetworkImage *m_image = nullptr;
    WidgetNetworkImage *m_placeholderImage = nullptr;
};
