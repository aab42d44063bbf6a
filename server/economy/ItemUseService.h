#pragma once

class Router;

// Using items (coins, wearing, package boxes, synthesis) and the activity and task boxes.
class ItemUseService {
public:
    static void registerHandlers(Router& router);
};
