// The world's broadphase: the dynamic tree broadphase, with the fixed phantoms in a tree of their own.

#include "rigidbody/RigidBodyLocal.h"

namespace {

// Marks a proxy of the phantoms' tree: the broadphase's own stages are 0 .. STAGECOUNT.
constexpr int kFixedPhantomStage = btDbvtBroadphase::STAGECOUNT + 1;

// Offers each leaf met to the pair cache, paired with one proxy; the cache's filter decides.
struct PairCollider : btDbvt::ICollide {
    PairCollider(btOverlappingPairCache& cache, btBroadphaseProxy& proxy) : cache(cache), proxy(proxy) {}
    using btDbvt::ICollide::Process;
    void Process(const btDbvtNode* leaf) override {
        auto* other = static_cast<btBroadphaseProxy*>(leaf->data);
        if (other != &proxy) {
            cache.addOverlappingPair(&proxy, other);
        }
    }
    btOverlappingPairCache& cache;
    btBroadphaseProxy& proxy;
};

struct AabbCollider : btDbvt::ICollide {
    explicit AabbCollider(btBroadphaseAabbCallback& callback) : callback(callback) {}
    using btDbvt::ICollide::Process;
    void Process(const btDbvtNode* leaf) override { callback.process(static_cast<btBroadphaseProxy*>(leaf->data)); }
    btBroadphaseAabbCallback& callback;
};

// Gathers the proxies of a tree so that they can be destroyed once the tree's nodes are gone.
struct LeafList : btDbvt::ICollide {
    using btDbvt::ICollide::Process;
    void Process(const btDbvtNode* leaf) override { proxies.push_back(static_cast<btDbvtProxy*>(leaf->data)); }
    std::vector<btDbvtProxy*> proxies;
};

// Only a body that can move can enter a fixed phantom (the pair filter has the last word).
bool MayEnterFixedPhantoms(const btBroadphaseProxy& proxy) {
    const auto* object = static_cast<const btCollisionObject*>(proxy.m_clientObject);
    const RbWorldObject* owner = RbOwnerOf(object);
    // Keyframed bodies pass, because isStaticObject looks at the static flag and not at the
    // kinematic one.
    return owner && owner->IsBody() && !object->isStaticObject();
}

}  // namespace

// The base class knows nothing of this extra tree, so proxies still in it are freed here. They are
// listed before clear, which frees the leaves that lead to them. The root is tested first, as
// enumLeaves reads the node it is given.
RbBroadphase::~RbBroadphase() {
    LeafList left;
    if (fixedPhantoms.m_root) {
        btDbvt::enumLeaves(fixedPhantoms.m_root, left);
    }
    fixedPhantoms.clear();
    for (btDbvtProxy* proxy : left.proxies) {
        proxy->~btDbvtProxy();
        btAlignedFree(proxy);
    }
}

bool RbBroadphase::IsFixedPhantom(const btBroadphaseProxy* proxy) const {
    return proxy && static_cast<const btDbvtProxy*>(proxy)->stage == kFixedPhantomStage;
}

// Makes a proxy outside the base broadphase's sets and pairs it at once with the objects already
// there, rather than at the next step. The memory comes from btAlignedAlloc, so it must go back
// through btAlignedFree, as destroyProxy and the destructor do.
btBroadphaseProxy* RbBroadphase::CreateFixedPhantomProxy(const btVector3& aabbMin, const btVector3& aabbMax,
                                                         btCollisionObject* ghost, btDispatcher*) {
    auto* proxy = new (btAlignedAlloc(sizeof(btDbvtProxy), 16)) btDbvtProxy(
        aabbMin, aabbMax, ghost, btBroadphaseProxy::SensorTrigger, btBroadphaseProxy::AllFilter);
    proxy->stage = kFixedPhantomStage;
    // Drawn from the base class's own counter: the pair cache tells proxies apart by this number,
    // so the two kinds must not share one.
    proxy->m_uniqueId = ++m_gid;
    // The leaf has to be set before PairWithObjects, which searches with its volume.
    proxy->leaf = fixedPhantoms.insert(btDbvtVolume::FromMM(aabbMin, aabbMax), proxy);
    PairWithObjects(*proxy);
    return proxy;
}

btBroadphaseProxy* RbBroadphase::createProxy(const btVector3& aabbMin, const btVector3& aabbMax, int shapeType,
                                             void* userPtr, int collisionFilterGroup, int collisionFilterMask,
                                             btDispatcher* dispatcher) {
    btBroadphaseProxy* proxy = btDbvtBroadphase::createProxy(aabbMin, aabbMax, shapeType, userPtr, collisionFilterGroup,
                                                             collisionFilterMask, dispatcher);
    // The base class has paired the new object within its own sets; the fixed phantoms are not in
    // them and need this second search.
    if (proxy && fixedPhantoms.m_root && MayEnterFixedPhantoms(*proxy)) {
        PairWithFixedPhantoms(*static_cast<btDbvtProxy*>(proxy));
    }
    return proxy;
}

void RbBroadphase::destroyProxy(btBroadphaseProxy* absproxy, btDispatcher* dispatcher) {
    if (!IsFixedPhantom(absproxy)) {
        btDbvtBroadphase::destroyProxy(absproxy, dispatcher);
        return;
    }
    // The base class would look for this leaf in one of its own sets. The pairs are removed while
    // the proxy still exists, since the cache keeps pointers to it.
    auto* proxy = static_cast<btDbvtProxy*>(absproxy);
    fixedPhantoms.remove(proxy->leaf);
    m_paircache->removeOverlappingPairsContainingProxy(proxy, dispatcher);
    proxy->~btDbvtProxy();
    btAlignedFree(proxy);
}

void RbBroadphase::setAabb(btBroadphaseProxy* absproxy, const btVector3& aabbMin, const btVector3& aabbMax,
                           btDispatcher* dispatcher) {
    auto* proxy = static_cast<btDbvtProxy*>(absproxy);
    if (IsFixedPhantom(proxy)) {
        // Told to move: new pairs now, the parted ones at the broadphase's next clean-up.
        proxy->m_aabbMin = aabbMin;
        proxy->m_aabbMax = aabbMax;
        btDbvtVolume volume = btDbvtVolume::FromMM(aabbMin, aabbMax);
        fixedPhantoms.update(proxy->leaf, volume);
        PairWithObjects(*proxy);
        m_needcleanup = true;
        return;
    }
    // The base call can move an object from its set of resting objects to the dynamic one, which
    // gives it a new leaf, or change the volume of the same leaf. Both are noted beforehand. The
    // old pointer is just compared later, not followed, because its node may be gone; hence the
    // copy of the volume. A small move inside the enlarged volume changes neither and costs no
    // search.
    const btDbvtNode* leafBefore = proxy->leaf;
    const btDbvtVolume before = proxy->leaf->volume;
    btDbvtBroadphase::setAabb(absproxy, aabbMin, aabbMax, dispatcher);
    // The broadphase searches pairs only when a proxy's (enlarged) bounds change: so does this.
    if (fixedPhantoms.m_root && (proxy->leaf != leafBefore || NotEqual(proxy->leaf->volume, before)) &&
        MayEnterFixedPhantoms(*proxy)) {
        PairWithFixedPhantoms(*proxy);
    }
}

void RbBroadphase::aabbTest(const btVector3& aabbMin, const btVector3& aabbMax, btBroadphaseAabbCallback& callback) {
    btDbvtBroadphase::aabbTest(aabbMin, aabbMax, callback);
    AabbCollider collider(callback);
    // Box queries must see the fixed phantoms as well. An empty tree needs no test here, as
    // collideTV accepts a null root.
    fixedPhantoms.collideTV(fixedPhantoms.m_root, btDbvtVolume::FromMM(aabbMin, aabbMax), collider);
}

// Searches with the leaf's volume, which the base class may have enlarged, so a pair can exist
// shortly before the boxes touch. The callers test MayEnterFixedPhantoms first.
void RbBroadphase::PairWithFixedPhantoms(btDbvtProxy& proxy) {
    PairCollider collider(*m_paircache, proxy);
    fixedPhantoms.collideTV(fixedPhantoms.m_root, proxy.leaf->volume, collider);
}

// Goes through the dynamic and the resting set, as a body that can enter may be in either. Unlike
// the search from the other side, it does not test MayEnterFixedPhantoms; the cache's filter drops
// what does not belong.
void RbBroadphase::PairWithObjects(btDbvtProxy& phantom) {
    PairCollider collider(*m_paircache, phantom);
    for (btDbvt& set : m_sets) {
        set.collideTV(set.m_root, phantom.leaf->volume, collider);
    }
}
