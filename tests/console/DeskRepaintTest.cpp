// The desk repaints only what changed: a meter's moved rows and the readouts whose text
// changed. These check, pixel by pixel, that what is repainted covers every pixel that
// differs, and that a view painted through a small region draws there exactly what a whole
// paint draws.
#include "tests/console/DeskFixture.h"
#include "console/RemoteStrip.h"
#include "console/ClientConnection.h"

using namespace desktest;

namespace
{
    const juce::Colour behind { 0xff202428 };

    juce::Image paintMeter (const LevelMeter& meter, juce::Image base = {}, const juce::RectangleList<int>* only = nullptr)
    {
        juce::Image image = base.isValid() ? base.createCopy()
                                           : juce::Image (juce::Image::ARGB, meter.getWidth(), meter.getHeight(), true);
        juce::Graphics g (image);
        if (only != nullptr)
            g.reduceClipRegion (*only);
        g.fillAll (behind);
        const_cast<LevelMeter&> (meter).paint (g);
        return image;
    }

    // The first pixel where two images differ by more than `slack` in a component, or none.
    std::optional<juce::Point<int>> firstDifference (const juce::Image& a, const juce::Image& b, int slack = 0)
    {
        auto near = [slack] (juce::Colour p, juce::Colour q)
        {
            return std::abs (p.getAlpha() - q.getAlpha()) <= slack && std::abs (p.getRed() - q.getRed()) <= slack
                && std::abs (p.getGreen() - q.getGreen()) <= slack && std::abs (p.getBlue() - q.getBlue()) <= slack;
        };

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (! near (a.getPixelAt (x, y), b.getPixelAt (x, y)))
                    return juce::Point<int> { x, y };
        return std::nullopt;
    }

    juce::Image snapshot (RemoteStrip& view)
    {
        return view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    }
}

TEST (DeskRepaint, AMetersMovedRowsHoldEveryPixelThatChanged)
{
    struct Step { float level, peak; };
    // Falls of 0.9 dB, jumps, a bar shorter than its corners, the bar appearing and going,
    // the peak line turning red, appearing from below the scale and leaving it.
    const std::vector<std::pair<Step, Step>> steps {
        { { -20.0f, -10.0f }, { -20.9f, -10.0f } },
        { { -30.0f, -30.0f }, { -2.0f, -2.0f } },
        { { -2.0f, -2.0f }, { -39.5f, -2.0f } },
        { { -39.6f, -39.0f }, { -38.0f, -38.0f } },
        { { -100.0f, -100.0f }, { -39.0f, -39.0f } },
        { { -39.0f, -39.0f }, { -100.0f, -100.0f } },
        { { -6.0f, -0.1f }, { -6.9f, 0.0f } },
        { { 3.0f, 5.0f }, { 6.0f, 6.0f } },
        { { -12.0f, -12.0f }, { -12.0f, -12.0f } },
    };

    for (const auto size : { juce::Point<int> { 7, 240 }, juce::Point<int> { 8, 226 }, juce::Point<int> { 7, 31 } })
    {
        for (const auto& [from, to] : steps)
        {
            LevelMeter meter;
            meter.setSize (size.x, size.y);
            meter.level = from.level;
            meter.peak = from.peak;
            const auto before = paintMeter (meter);

            meter.level = to.level;
            meter.peak = to.peak;
            const auto after = paintMeter (meter);
            const juce::RectangleList<int> areas (kqs::meterMovedRows (meter, from.level, from.peak));
            const auto repainted = paintMeter (meter, before, &areas);

            const auto wrong = firstDifference (repainted, after);
            EXPECT_FALSE (wrong.has_value()) << size.x << "x" << size.y << ": " << from.level << "/" << from.peak
                                             << " -> " << to.level << "/" << to.peak << " differs at "
                                             << (wrong ? wrong->toString() : juce::String());
        }
    }
}

struct DeskRepaintViews : DeskFixture
{
    RemoteStrip* strip = nullptr;
    RemoteStrip* master = nullptr;

    void SetUp() override
    {
        DeskFixture::SetUp();
        for (const char* kind : { "strip", "master" })
        {
            peers.push_back (std::make_unique<DeskPeer>());
            ASSERT_TRUE (peers.back()->connect (port));
            peers.back()->hello (juce::String (kind) + "-1", 1, kind, "Voce");
        }
        ASSERT_TRUE (pumpUntil ([&] { return console->getNumViews() == 1 && console->getMasterView() != nullptr; }));
        console->stopTimer();
        console->timerCallback();
        strip = console->getView (0);
        master = console->getMasterView();

        // The compressor on, so that its reduction is shown.
        for (auto* view : { strip, master })
        {
            auto& c = view->getConnection();
            const int index = console->idsOf (view == master).indexOf ("c_on");
            ASSERT_GE (index, 0);
            c.values[(size_t) index] = 1.0f;
        }
        console->timerCallback();
    }

    void refresh()
    {
        strip->refresh (1, 1);
        master->refresh (0, 1);
    }
};

TEST_F (DeskRepaintViews, MeterReadingsChangeNothingOutsideTheMetersAndTheirReadouts)
{
    // Levels and reductions that move every meter, peak, reduction and VU readout.
    struct Reading { float out, gr, vu; };
    const Reading readings[] { { 0.5f, 3.0f, -6.0f }, { 0.9f, 12.5f, 1.3f }, { 0.01f, 0.0f, -50.0f }, { 1.2f, 25.0f, 4.0f } };

    for (const auto& r : readings)
    {
        for (auto* view : { strip, master })
        {
            auto& c = view->getConnection();
            c.outLevel = c.pkL = c.pkR = r.out;
            c.grLevel = r.gr;
            c.vuL = r.vu;
            c.vuR = r.vu - 1.0f;
        }

        const auto stripBefore = snapshot (*strip), masterBefore = snapshot (*master);
        refresh();

        for (auto* view : { strip, master })
        {
            const auto& before = view == strip ? stripBefore : masterBefore;
            const auto after = snapshot (*view);
            const bool isMaster = view == master;

            // Where the meters and readouts may change: the meters, the peak readout, the
            // reduction bar and text, the VU values.
            juce::RectangleList<int> allowed;
            for (auto* child : view->getChildren())
                if (dynamic_cast<LevelMeter*> (child) != nullptr)
                    allowed.add (child->getBounds());
            allowed.add (juce::Rectangle<int> (8, isMaster ? 168 : 146, 70, 14).expanded (2));
            allowed.add (isMaster ? juce::Rectangle<int> (84, 141, 94, 22) : juce::Rectangle<int> (6, 97, view->getWidth() - 12, 19));
            if (isMaster)
                allowed.add (juce::Rectangle<int> (10, 58, 172, 32));

            for (int y = 0; y < after.getHeight(); ++y)
                for (int x = 0; x < after.getWidth(); ++x)
                {
                    if (before.getPixelAt (x, y) != after.getPixelAt (x, y))
                    {
                        ASSERT_TRUE (allowed.containsPoint ({ x, y })) << (isMaster ? "master" : "strip") << " at " << x << "," << y;
                    }
                }
        }
    }
}

TEST_F (DeskRepaintViews, APaintThroughAnyRegionDrawsWhatAWholePaintDraws)
{
    for (auto* view : { strip, master })
    {
        auto& c = view->getConnection();
        c.outLevel = c.pkL = c.pkR = 0.7f;
        c.grLevel = 6.0f;
        c.vuL = -3.0f;
        c.vuR = -4.0f;
    }
    refresh();

    // At the desk's own scales too, where the views are drawn through a transform and a
    // region's edges fall between their pixels.
    for (const float scale : { 1.0f, 0.6f, 0.77f, 1.35f })
    for (auto* view : { strip, master })
    {
        const int w = view->getWidth(), h = view->getHeight();
        auto paintThrough = [&] (juce::Image& image, juce::Rectangle<int> region)
        {
            juce::Graphics g (image);
            g.reduceClipRegion (region);
            g.addTransform (juce::AffineTransform::scale (scale));
            view->paintEntireComponent (g, true);
        };
        auto device = [scale] (juce::Rectangle<int> r) { return (r.toFloat() * scale).getSmallestIntegerContainer(); };

        juce::Image whole (juce::Image::ARGB, device ({ w, h }).getWidth(), device ({ w, h }).getHeight(), true);
        paintThrough (whole, whole.getBounds());
        const juce::Rectangle<int> regions[] { { 10, 180, 8, 30 }, { 6, 144, 74, 18 }, { 6, 97, w - 12, 19 },
                                               { 0, 0, w, 40 }, { 20, 60, 30, 30 }, { 0, h - 60, w, 30 },
                                               { 84, 141, 94, 22 }, { 0, 0, w, h }, { 5, 300, 10, 12 },
                                               { 14, 2, 40, 10 }, { 4, 12, 6, 200 }, { 3, 0, 12, 12 },
                                               { w - 15, h - 12, 12, 12 } };
        for (const auto& region : regions)
        {
            auto part = whole.createCopy();
            part.clear (device (region));
            paintThrough (part, device (region));
            // The framework's renderer may differ by a unit or two along the edge of a clip,
            // whoever asks for the repaint; anything drawn or left out shows far more.
            const auto wrong = firstDifference (part, whole, 3);
            EXPECT_FALSE (wrong.has_value()) << (view == master ? "master " : "strip ") << region.toString()
                                             << " at scale " << scale
                                             << " differs at " << (wrong ? wrong->toString() : juce::String())
                                             << (wrong ? " " + part.getPixelAt (wrong->x, wrong->y).toDisplayString (true) + " instead of "
                                                             + whole.getPixelAt (wrong->x, wrong->y).toDisplayString (true) : juce::String());
        }
    }
}
