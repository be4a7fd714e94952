#pragma once
// A lock of this machine, by name: a file in /tmp that flock holds. Tests whose child processes need a
// machine-wide resource to themselves (a port on every address) hold it while their children run; the
// test programs of other checkouts on the machine take the same lock.

class MachineLock {
public:
    // Waits until it holds the lock "/tmp/marovane-tests-NAME.lock".
    explicit MachineLock(const char* name);
    ~MachineLock();
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;

    bool Held() const { return held; }

private:
    int fd = -1;
    bool held = false;
};
