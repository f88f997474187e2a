#include "snapshot/SceneClock.h"

void SceneClock::settle()
{
    const qint64 end = m_time + settleTime;
    while (m_time < end) {
        m_time = std::min(end, m_time + frame);
        advance();
    }
}
