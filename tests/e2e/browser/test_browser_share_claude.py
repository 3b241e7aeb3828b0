"""End-to-end: a browser tab shared with real Claude Code in the real window, its clicks approved
and declined, a navigation ending the share, and a dev server started through start_preview
(browser_share_flows.py holds the flows).

    python3 tests/e2e/browser/test_browser_share_claude.py --binary build-tests/brindlex --out build-tests/e2e
"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import browser_share_flows  # noqa: E402

BrowserShareClaudeTest = browser_share_flows.make_class("claude")

if __name__ == "__main__":
    sys.exit(browser_share_flows.main())
