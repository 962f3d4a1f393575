#pragma once

#include <QHash>
#include <QObject>

// One font size for several texts that each shrink to fit their own box: the
// dish names of every card in the promotions bar are set in the size the
// longest of them needs, so the cards read as one row. Each member says the
// largest size it could take on its own; the group's size is the smallest of
// these. A member leaves the group when it is destroyed.
class AutoSizeGroup final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AutoSizeGroup)
public:
    explicit AutoSizeGroup(QObject *parent = nullptr);

    // Sets what `member` could take alone; emits sizeChanged when the shared
    // size moves.
    void setWanted(QObject *member, double size);
    void remove(QObject *member);

    // The shared size; 0 while the group has no member.
    double size() const { return m_size; }
    int memberCount() const { return int(m_wanted.size()); }

Q_SIGNALS:
    void sizeChanged(double size);

private:
    void recompute();

    struct Member {
        double wanted = 0;
        QMetaObject::Connection watch;
    };
    QHash<QObject *, Member> m_wanted;
    double m_size = 0;
};
