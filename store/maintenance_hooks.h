// What the maintenance exports (tallybrook_store.h) leave to the layers above the store.
#pragma once

// Runs after a maintenance export has deleted remember rules, so that the choice remembered from
// them is forgotten too. The pipeline registers it when the library loads (exchange/remember_info);
// until then only the rules go. A later registration replaces the earlier one; null removes it.
using RememberRulesCleared = void (*)();
void SetRememberRulesClearedHook(RememberRulesCleared hook);
