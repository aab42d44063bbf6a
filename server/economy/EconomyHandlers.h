#pragma once

class Router;

/// Registers every item, shop, skill, task, ranking, sharing and region request type.
/// The "economy" tables must exist (EconomySchema::migrate) before requests arrive.
void registerEconomyHandlers(Router& router);
