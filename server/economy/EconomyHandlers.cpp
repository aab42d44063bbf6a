/*
 * Connects the economy's request types to the router by letting the shop, item use, skill, task
 * and rank services each register their own handlers.
 */
#include "server/economy/EconomyHandlers.h"

#include "server/economy/ItemUseService.h"
#include "server/economy/RankService.h"
#include "server/economy/ShopService.h"
#include "server/economy/SkillService.h"
#include "server/economy/TaskService.h"

void registerEconomyHandlers(Router& router) {
    ShopService::registerHandlers(router);
    ItemUseService::registerHandlers(router);
    SkillService::registerHandlers(router);
    TaskService::registerHandlers(router);
    RankService::registerHandlers(router);
}
