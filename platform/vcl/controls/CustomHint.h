#pragma once
// A hint component. Given to a control's CustomHint (or inherited through ParentCustomHint), it
// shows that control's hints in a window of its own look, a title over a description, in place of
// the application's plain hint window: the application's hint machinery makes that window and
// asks the component to size it (SetHintSize) and to paint it (PaintHint). Libraries derive their
// own hint components from it.

#include "platform/vcl/controls/Controls.h"

namespace vcl {

class TCustomHint : public rtl::TComponent {
    RTL_CLASS(TCustomHint, rtl::TComponent)
public:
    explicit TCustomHint(rtl::TComponent* AOwner);
    ~TCustomHint() override;
    static void DescribeClass(rtl::TClassBuilder<TCustomHint>& c);
    void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;

    // The texts shown: the part of a hint before "|" is the title, the part after it the
    // description (a hint without "|" is all description).
    String Title() const { return m_title; }
    void SetTitle(const String& v) { m_title = v; }
    String Description() const { return m_description; }
    void SetDescription(const String& v) { m_description = v; }
    void SetHintText(const String& hint);

    // Hides the window that shows this component's hint.
    virtual void HideHint();
    // Sizes the window for the texts (its width and height), then paints them.
    virtual void SetHintSize(TCustomControl* HintWindow);
    virtual void PaintHint(TCustomControl* HintWindow);

    // The control whose hint shows through this component last.
    TControl* LatestHintControl() const { return m_latestControl; }
    void SetLatestHintControl(TControl* c);
    // The window showing this component's hint now (set by that window).
    TCustomControl* HintWindow() const { return m_window; }
    void SetHintWindow(TCustomControl* w) { m_window = w; }
    bool ShowingHint() const;

private:
    String m_title, m_description;
    TControl* m_latestControl = nullptr;
    TCustomControl* m_window = nullptr;
};

} // namespace vcl
