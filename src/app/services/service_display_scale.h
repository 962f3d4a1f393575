#pragma once

#include <QList>
#include <QPointer>
#include <QSizeF>
#include <QtGlobal>

#include <functional>

class QObject;

// Screens are drawn in design pixels for one of two design sizes, 1024 x 768
// (4:3) and 768 x 768 (square), and stretched to the real window by three
// factors: horizontal lengths, vertical lengths and font sizes. This service
// works the factors out from the window and tells the screens that asked when
// they change. It takes the window's size and pixel ratio as plain values, so
// it needs no widget.
class ServiceDisplayScale final
{
    Q_DISABLE_COPY_MOVE(ServiceDisplayScale)
public:
    static constexpr QSizeF kWideDesignSize{1024, 768};
    static constexpr QSizeF kSquareDesignSize{768, 768};

    ServiceDisplayScale() = default;
    ~ServiceDisplayScale();

    // The instance NumExtensions last took from the registry, so that w, h
    // and f (called for every length of every build) skip the lookup. The
    // registry owns its instance, so this is cleared when that instance goes
    // (unregistered, replaced, reset).
    static inline const ServiceDisplayScale *s_registered = nullptr;

    // Works the factors out from the window's logical size and device pixel
    // ratio, logs them and calls every listener. An unmounted caller, an empty
    // window or a ratio that is not positive leaves everything as it was.
    void init(QSizeF logicalSize, qreal devicePixelRatio, bool mounted = true);

    // True while the 4:3 design is in use (also before the first init).
    bool isWideScreen() const { return m_defaultSize.height() != m_defaultSize.width(); }
    // The chosen design size times the device pixel ratio.
    QSizeF defaultSize() const { return m_defaultSize; }

    double widthFactor() const { return m_widthFactor; }
    double heightFactor() const { return m_heightFactor; }
    double fontFactor() const { return m_fontFactor; }

    double scaleW(double value) const { return value * m_widthFactor; }
    double scaleH(double value) const { return value * m_heightFactor; }
    double scaleF(double value) const { return value * m_fontFactor; }

    // One callback per owner; adding again for the same owner replaces the
    // callback in place. A destroyed owner is never called and drops out.
    void addListener(QObject *owner, std::function<void()> callback);
    void removeListener(QObject *owner);
    qsizetype listenerCount() const;

private:
    struct Listener {
        quint64 id = 0;
        QPointer<QObject> owner;
        std::function<void()> callback;
    };

    static QSizeF _getDefaultSize(double physicalWidth, double physicalHeight);
    void _notifyListeners();
    void pruneDestroyed();

    QSizeF m_defaultSize = kWideDesignSize;
    double m_widthFactor = 1.0;
    double m_heightFactor = 1.0;
    double m_fontFactor = 1.0;
    QList<Listener> m_listeners;
    quint64 m_nextListenerId = 1;
};
