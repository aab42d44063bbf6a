#pragma once

class Router;

// Inventory listing, purchases and the diamond exchange with its share-reward variant.
class ShopService {
public:
    static void registerHandlers(Router& router);
};
