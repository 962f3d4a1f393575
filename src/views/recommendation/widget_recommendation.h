#pragma once

#include "app/libs/ornelo_core/models/design_config.h"
#include "app/models/app_context.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class AutoSizeGroup;
class EventBusSubscriberBase;
class WidgetDishPlaceholder;
class WidgetShimmerPlaceholder;

// A recommended dish as a card of the promotions bar: its picture on top,
// then its name (two lines at most, shrunk to fit, in the one size the whole
// bar shares), its portion size and its price.
//
// The card is designed on a 176-unit-wide grid and keeps its proportions
// (427 : 548 when it is alone on its page, 176 : 225 when it shares one), so
// whatever box it gets, it draws the largest card of those proportions that
// fits, at the top and centred across. Its background is the preset's card
// colour, or, in the design's "background_dish" modes, the colour of a bottom
// corner of its picture or a fixed colour.
class WidgetRecommendation final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kGridWidth = 176;
    static constexpr double kPictureHeight = 135; // in grid units
    static constexpr int kNameMaxLines = 2;
    static constexpr double kMinNameSize = 10;
    static constexpr double kMaxNameSize = 40;

    enum class PictureState { none, loading, loaded, failed };

    // `group`, when given, is shared by every card of the bar and must
    // outlive none of them (a card leaves it when destroyed).
    WidgetRecommendation(const Recommendation &recommendation, bool isSingle, AutoSizeGroup *group,
                         QWidget *parent = nullptr);
    ~WidgetRecommendation() override;

    void setRecommendation(const Recommendation &recommendation);
    const Recommendation &recommendation() const { return m_recommendation; }
    bool isSingle() const { return m_single; }

    // width : height of a card.
    static double aspectRatio(bool isSingle);
    // The largest card of the right proportions inside `box`.
    static QSizeF fittedSize(const QSizeF &box, bool isSingle);
    // Where the card is drawn inside the widget.
    QRectF cardRect() const;

    // What the card shows, for tests and the gallery.
    // The dish name without its tags and markup (before upper-casing).
    QString getDisplayName() const;
    QString sizeText() const;     // "250 г", "" when there is none
    QString amountText() const;   // "1 234"
    QString currencyText() const; // a no-break space and "₽"
    QColor backgroundColor() const;
    QColor amountColor() const;
    QColor currencyColor() const;
    QColor nameColor() const;
    PictureState pictureState() const { return m_state; }
    bool showsPlaceholder() const { return m_state == PictureState::none || m_state == PictureState::failed; }
    // The name's size: the group's when the card has one, else its own.
    double nameFontSize() const;
    // The largest size this card's name could take alone.
    double wantedNameSize() const { return m_wantedSize; }
    // Lines the name takes as drawn (never more than kNameMaxLines).
    int nameLineCount() const;
    bool isNameElided() const;

    // The preset's card colour, with no picture colour.
    static QColor presetCardColor();

    Q_INVOKABLE void rebuild();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Layout {
        QRectF card;
        double k = 1;
        QRectF picture;
        QRectF name;
        QRectF row;
        double rowHeight = 0;
    };
    struct NameLayout;

    Layout layout() const;
    void loadPicture();
    void onPicture(const QString &url, const QImage &image, const QString &error);
    void placeChildren();
    void updateWantedSize();
    TextStyle nameStyle(double k) const;
    TextStyle rowStyle(double k, bool variations) const;
    std::unique_ptr<NameLayout> layoutName(double size, const QRectF &box) const;
    // The name as drawn now, laid out once per size and box.
    const NameLayout &shownName() const;
    void paintPicture(QPainter &painter, const Layout &l);
    void paintRow(QPainter &painter, const Layout &l) const;

    Recommendation m_recommendation;
    bool m_single = false;
    QPointer<AutoSizeGroup> m_group;
    PictureState m_state = PictureState::none;
    QString m_loadingUrl;
    QImage m_image;
    QPixmap m_scaled;
    QSize m_scaledFor;
    double m_wantedSize = kMinNameSize;
    WidgetShimmerPlaceholder *m_shimmer = nullptr;
    WidgetDishPlaceholder *m_placeholder = nullptr;
    std::shared_ptr<EventBusSubscriberBase> m_imageSubscription;
    std::shared_ptr<EventBusSubscriberBase> m_designSubscription;
    mutable std::unique_ptr<NameLayout> m_shownName;
    mutable double m_shownNameSize = 0;
    mutable QRectF m_shownNameBox;
};
