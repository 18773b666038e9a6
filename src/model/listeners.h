#pragma once

#include <string>

class CNamedTreeItem;
class CDevice;

// Observers of the model. Notifiers hold them by raw pointer and never own them; a listener
// removes itself before it is destroyed.

class CChangeNameEventListener {
public:
    virtual ~CChangeNameEventListener() = default;
    // Called after the item took newName.
    virtual void OnChangeName(CNamedTreeItem* item, const std::string& newName) = 0;
};

class CDeviceDeleteEventListener {
public:
    virtual ~CDeviceDeleteEventListener() = default;
    // Called after the device left its board, or before its ports are replaced.
    virtual void OnDeviceDelete(CDevice* device) = 0;
};

class CChangeChainEventListener {
public:
    virtual ~CChangeChainEventListener() = default;
    // Called after the device's chain index was set.
    virtual void OnChangeChain(CDevice* device) = 0;
};
