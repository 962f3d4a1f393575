// The yardstick of bench_live_memory: a bare Qt 6 Widgets program that shows
// what the display shows, written the plain way, without the display's code.
// An order screen (a list of 30 rows and a total) and a carousel of the given
// pictures that slides to the next one every 6 s in 500 ms, as the display's
// idle screen does. Both screens are built at start and switched, so the
// program holds the same things in either state.
//
// The carousel keeps each picture decoded at its own size and two pages, the
// one shown and the next, each with its picture scaled to cover the window
// once per turn: what a careful hand would write without caching schemes.
//
//     bare_order_screen PICTURE...
//
// Commands on stdin, one a line; each is answered on stdout once done:
//   order        shows the order screen               -> "shown order"
//   idle         shows the carousel                   -> "shown idle"
//   updates N    N changes of the order, each painted  -> "updated N"
//   quit

#include <QApplication>
#include <QEasingCurve>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSocketNotifier>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <unistd.h>

#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRows = 30;
constexpr int kPeriodMs = 6000;
constexpr int kSlideMs = 500;

class Carousel final : public QWidget
{
public:
    Carousel(std::vector<QPixmap> pictures, QWidget *parent) : QWidget(parent), m_pictures(std::move(pictures))
    {
        m_strip = new QWidget(this);
        for (QLabel *&page : m_pages)
            page = new QLabel(m_strip);
        m_slide = new QPropertyAnimation(m_strip, "pos", this);
        m_slide->setDuration(kSlideMs);
        m_slide->setEasingCurve(QEasingCurve::InOutCubic);
        connect(m_slide, &QPropertyAnimation::finished, this, [this] {
            m_current = (m_current + 1) % int(m_pictures.size());
            showPages();
        });
        m_timer = new QTimer(this);
        m_timer->setInterval(kPeriodMs);
        connect(m_timer, &QTimer::timeout, this, [this] {
            m_slide->setStartValue(QPoint(0, 0));
            m_slide->setEndValue(QPoint(-width(), 0));
            m_slide->start();
        });
    }

    void start()
    {
        showPages();
        m_timer->start();
    }
    void stop()
    {
        m_timer->stop();
        m_slide->stop();
    }

protected:
    void resizeEvent(QResizeEvent *) override { showPages(); }

private:
    QPixmap cover(int index) const
    {
        const QPixmap scaled =
            m_pictures[size_t(index)].scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        return scaled.copy((scaled.width() - width()) / 2, (scaled.height() - height()) / 2, width(), height());
    }
    void showPages()
    {
        if (m_pictures.empty() || width() <= 0)
            return;
        m_strip->setGeometry(0, 0, 2 * width(), height());
        for (int i = 0; i < 2; ++i) {
            m_pages[i]->setGeometry(i * width(), 0, width(), height());
            m_pages[i]->setPixmap(cover((m_current + i) % int(m_pictures.size())));
        }
    }

    std::vector<QPixmap> m_pictures;
    QWidget *m_strip = nullptr;
    QLabel *m_pages[2] = {};
    QPropertyAnimation *m_slide = nullptr;
    QTimer *m_timer = nullptr;
    int m_current = 0;
};

class OrderScreen final : public QWidget
{
public:
    explicit OrderScreen(QWidget *parent) : QWidget(parent)
    {
        auto *layout = new QHBoxLayout(this);
        auto *left = new QLabel(u"Добро пожаловать!"_s, this);
        left->setAlignment(Qt::AlignCenter);
        layout->addWidget(left, 540);
        auto *right = new QVBoxLayout;
        m_list = new QListWidget(this);
        for (int i = 0; i < kRows; ++i)
            m_list->addItem(QString());
        right->addWidget(m_list, 1);
        m_total = new QLabel(this);
        QFont big = m_total->font();
        big.setPointSize(28);
        m_total->setFont(big);
        right->addWidget(m_total);
        layout->addLayout(right, 484);
        setOrder(0);
    }

    void setOrder(int n)
    {
        long total = 0;
        for (int i = 0; i < kRows; ++i) {
            const long price = 100 + 10 * i + n % 97;
            total += price;
            m_list->item(i)->setText(
                u"%1. Позиция заказа номер %2\t%3 ₽"_s.arg(i + 1).arg(n).arg(price));
        }
        m_total->setText(u"Итого %1 ₽"_s.arg(total));
    }

private:
    QListWidget *m_list = nullptr;
    QLabel *m_total = nullptr;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::vector<QPixmap> pictures;
    for (int i = 1; i < argc; ++i) {
        QPixmap picture(QString::fromLocal8Bit(argv[i]));
        if (picture.isNull()) {
            std::fprintf(stderr, "not a picture: %s\n", argv[i]);
            return 1;
        }
        pictures.push_back(picture);
    }
    if (pictures.empty()) {
        std::fprintf(stderr, "usage: bare_order_screen PICTURE...\n");
        return 2;
    }

    QStackedWidget window;
    auto *order = new OrderScreen(&window);
    auto *carousel = new Carousel(std::move(pictures), &window);
    window.addWidget(order);
    window.addWidget(carousel);
    // Without a window manager (Xvfb) the full-screen state is only a hint:
    // the window is given the screen's size, as the display gives itself.
    window.setGeometry(window.screen()->geometry());
    window.showFullScreen();

    QFile in;
    if (!in.open(STDIN_FILENO, QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        std::fprintf(stderr, "stdin unreadable\n");
        return 1;
    }
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, &app, [&] {
        const QByteArray line = in.readLine().trimmed();
        if (line.isEmpty() && in.atEnd()) {
            QCoreApplication::quit();
            return;
        }
        const QList<QByteArray> words = line.split(' ');
        if (words[0] == "order") {
            carousel->stop();
            window.setCurrentWidget(order);
            std::printf("shown order\n");
        } else if (words[0] == "idle") {
            window.setCurrentWidget(carousel);
            carousel->start();
            std::printf("shown idle\n");
        } else if (words[0] == "updates") {
            const int n = words.value(1).toInt();
            for (int i = 1; i <= n; ++i) {
                order->setOrder(i);
                QCoreApplication::processEvents();
            }
            std::printf("updated %d\n", n);
        } else if (words[0] == "quit") {
            QCoreApplication::quit();
        }
        std::fflush(stdout);
    });
    return app.exec();
}
