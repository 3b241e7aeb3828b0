// What the settings' Usage section answers to in the settings search, apart from the section's
// code, which loads when the section is first shown.

/** Search terms and controls that open the section on its activity view. */
export const ACTIVITY_TARGETS = ["Activity", "Tokens and cost", "Models in Brindlex"];

export const USAGE_TERMS = ["Account limits", "Quota", "Reset times", ...ACTIVITY_TARGETS, "Account limits and tokens", "Refresh", "5 hours", "Weekly"];
