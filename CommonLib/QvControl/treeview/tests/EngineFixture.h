/*
 * Gives each test a fresh form with a small engine on it and can fill that engine with captioned
 * rows. The platform and drawing hooks start once per suite, before the first form is built. The
 * form owns the engine, so the raw pointer is good only until TearDown resets the form. A derived
 * fixture has to run this SetUp before its own and may then replace the engine.
 */
#pragma once
// A list/tree engine on a headless form, and small helpers for its rows.

#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "CommonLib/QvControl/treeview/QvTvSkinGroup.h"
#include "CommonLib/QvControl/treeview/QvTvSkinHeader.h"
#include "CommonLib/QvControl/treeview/QvTvSkinItem.h"
#include "CommonLib/QvControl/treeview/TQvTreeViewEx.h"
#include "CommonLib/QvControl/treeview/QvTvListSubItem.h"
#include "CommonLib/QvControl/treeview/TkListColumn.h"
#include "CommonLib/QvControl/treeview/TkListGroup.h"
#include "CommonLib/QvControl/treeview/TkListItem.h"
#include "CommonLib/QvControl/treeview/TkListItems.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/testing/HeadlessForms.h"

#include <gtest/gtest.h>

#include <memory>

namespace qv::testing {

class EngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tsltest::StartHeadlessForms();
        InstallApiHooks(); // the alpha-keeping drawing the image library installs at start
    }
    void SetUp() override
    {
        form = std::make_unique<vcl::TForm>(nullptr);
        form->SetBounds(0, 0, 400, 300);
        engine = new TQvTreeViewEx(form.get());
        engine->SetParent(form.get());
        engine->SetBounds(0, 0, 200, 100);
        form->HandleNeeded();
    }
    void TearDown() override { form.reset(); }
    // Rows of the given height at the top level.
    void AddRows(int Count, int Height = 0)
    {
        // One update encloses all the additions; a Height of 0 or less leaves the rows at their
        // default height.
        engine->Items()->BeginUpdate();
        for (int i = 0; i < Count; ++i) {
            TkListItem* row = engine->Items()->Add();
            row->SetCaption(rtl::String(u"row") + rtl::IntToStr(i));
            if (Height > 0) row->SetHeight(Height);
        }
        engine->Items()->EndUpdate();
    }
    std::unique_ptr<vcl::TForm> form;
    TQvTreeViewEx* engine = nullptr;
};

} // namespace qv::testing
