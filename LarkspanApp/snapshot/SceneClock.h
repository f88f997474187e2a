#pragma once

#include <QAnimationDriver>

// The clock of every animation in a screenshot run. Time stands still except when the scene
// settles: then it runs two seconds in even frames, so that fades have ended and a spinner stands
// at the same angle in every picture of a scene, however long the rendering took.
class SceneClock : public QAnimationDriver
{
public:
    static constexpr qint64 settleTime = 2000; // ms
    static constexpr qint64 frame = 16;        // ms

    qint64 elapsed() const override { return m_time; }

    // Advances every running animation by the settling time.
    void settle();

private:
    qint64 m_time = 0;
};
