/*
 * Keeps the smallest of its members' wanted sizes and signals when that minimum moves.
 */
#include "views/recommendation/auto_size_group.h"

AutoSizeGroup::AutoSizeGroup(QObject *parent) : QObject(parent) {}

void AutoSizeGroup::setWanted(QObject *member, double size)
{
    if (!member)
        return;
    const auto found = m_wanted.find(member);
    if (found == m_wanted.end()) {
        m_wanted.insert(member,
                        {size, connect(member, &QObject::destroyed, this, [this](QObject *gone) { remove(gone); })});
    } else if (found->wanted == size) {
        return;
    } else {
        found->wanted = size;
    }
    recompute();
}

void AutoSizeGroup::remove(QObject *member)
{
    const auto found = m_wanted.find(member);
    if (found == m_wanted.end())
        return;
    // Dropped with the entry, so a member that joins again is watched by one connection, not two.
    disconnect(found->watch);
    m_wanted.erase(found);
    recompute();
}

void AutoSizeGroup::recompute()
{
    // Wanted sizes 18, 14 and 16 share 14; when the 14 leaves, the size grows to 16. When the last
    // member leaves, 0 is signalled.
    double smallest = 0;
    bool first = true;
    for (const Member &member : std::as_const(m_wanted)) {
        if (first || member.wanted < smallest)
            smallest = member.wanted;
        first = false;
    }
    if (smallest == m_size)
        return;
    m_size = smallest;
    Q_EMIT sizeChanged(m_size);
}
